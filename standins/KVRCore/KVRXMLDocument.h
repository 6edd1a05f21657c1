// The home model's XML interfaces: a parsed document and its nodes.
//
// KVRXMLDocument::Init parses a whole reply (8-bit text); GetRootNode gives the
// root element. KVRXMLNode is one node, reference counted: node kinds are 1 for
// an element, 0 for text and 2 for anything else; GetName and GetValue both give
// the node's text (an element's tag name, a text node's text). Children and
// siblings come as new references, null when there is none.
//
// The helpers on KVRXMLNode are built on those operations:
//   GetFirstChildElement / GetNextSiblingElement skip nodes that are not elements;
//   GetValueString(name, out) finds the first child element called `name` (case
//   counts) and gives the text it holds (its text children joined; "" when it has
//   none), false when there is no such element; GetValueNullTypeString gives a
//   null value for a missing or empty element; GetValueBool reads "1" or "true"
//   (any case) as true, any other text as false.
#pragma once

#include "NullType.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxString.h"

class KVRXMLNode : public Pyx::ReferenceCount {
public:
    enum NodeType : int { TypeText = 0, TypeElement = 1, TypeOther = 2 };

    ~KVRXMLNode() override = default;
    virtual Pyx::PString GetName() const = 0;
    virtual int GetNodeType() const = 0;
    virtual Pyx::AutoReference<KVRXMLNode> GetFirstChild() const = 0;
    virtual Pyx::AutoReference<KVRXMLNode> GetNextSibling() const = 0;
    virtual Pyx::PString GetValue() const = 0;

    Pyx::AutoReference<KVRXMLNode> GetFirstChildElement() const;
    Pyx::AutoReference<KVRXMLNode> GetNextSiblingElement() const;
    bool GetValueString(const Pyx::PString& name, Pyx::PString& out) const;
    bool GetValueNullTypeString(const Pyx::PString& name, NullType<Pyx::PString>& out) const;
    bool GetValueBool(const Pyx::PString& name, bool& out) const;

    // The text this node holds: its text children joined.
    Pyx::PString GetText() const;
    // The first child element called `name`, or null.
    Pyx::AutoReference<KVRXMLNode> FindChildElement(const Pyx::PString& name) const;
};

class KVRXMLDocument {
public:
    virtual ~KVRXMLDocument() = default;
    virtual bool Init(const Pyx::AnsiString& text) = 0;
    virtual Pyx::AutoReference<KVRXMLNode> GetRootNode() const = 0;
};
