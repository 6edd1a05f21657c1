// KVRXMLDocumentTinyXML / KVRXMLNodeTinyXML: the home model's XML interfaces over
// TinyXML-2.
//
// Init parses the whole text once. A text that declares UTF-8 in its XML
// declaration, or starts with the UTF-8 byte-order mark, is read as UTF-8; any
// other text is read as Windows-1252. White space in text content is kept as
// the reply has it. A text that does not parse (empty, malformed) makes Init
// answer false, leaves no tree behind and keeps the parser's message
// (GetErrorMessage); so does a text without a root element.
//
// Every call that returns a node makes a new wrapper (reference count 1, taken
// over by the returned reference); wrappers point into the document's tree and
// must be released before the document is destroyed. A document and its
// wrappers belong to one thread.
#pragma once

#include <memory>
#include <string>

#include "standins/KVRCore/KVRXMLDocument.h"

namespace tinyxml2 {
class XMLDocument;
class XMLNode;
}  // namespace tinyxml2

class KVRXMLNodeTinyXML : public KVRXMLNode {
public:
    explicit KVRXMLNodeTinyXML(const tinyxml2::XMLNode* node) : node(node) {}

    Pyx::PString GetName() const override;
    int GetNodeType() const override;
    Pyx::AutoReference<KVRXMLNode> GetFirstChild() const override;
    Pyx::AutoReference<KVRXMLNode> GetNextSibling() const override;
    Pyx::PString GetValue() const override;

    // A new wrapper of `node` (null for null), owned by the returned reference.
    static Pyx::AutoReference<KVRXMLNode> Wrap(const tinyxml2::XMLNode* node);

private:
    const tinyxml2::XMLNode* node;  // not owned
};

class KVRXMLDocumentTinyXML : public KVRXMLDocument {
public:
    KVRXMLDocumentTinyXML();
    ~KVRXMLDocumentTinyXML() override;

    bool Init(const Pyx::AnsiString& text) override;
    // Same, for bytes that may hold zeros or lack a terminator.
    bool Init(const char* data, std::size_t size);
    Pyx::AutoReference<KVRXMLNode> GetRootNode() const override;

    // The parser's message for the last failed Init ("" after a success).
    const std::string& GetErrorMessage() const { return errorMessage; }

private:
    tinyxml2::XMLDocument* document;
    std::string errorMessage;
};

// The bytes as UTF-8: kept as they are when the text declares or marks UTF-8,
// else read as Windows-1252.
std::string KVRXMLTextAsUtf8(const char* data, std::size_t size);
