/*
 * Builds the element and text lookups of an XML node on its virtual child and sibling calls. Both
 * element steps share one skipping loop, FindChildElement walks with them, and the typed getters
 * all go through GetValueString, so they agree on which element a name means: the first match
 * among direct children.
 */
#include "KVRXMLDocument.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace {
// Tests the given node first, so callers pass the first candidate, not the node before it.
Pyx::AutoReference<KVRXMLNode> FirstElementFrom(Pyx::AutoReference<KVRXMLNode> node) {
    while (node && node->GetNodeType() != KVRXMLNode::TypeElement) node = node->GetNextSibling();
    return node;
}
}  // namespace

Pyx::AutoReference<KVRXMLNode> KVRXMLNode::GetFirstChildElement() const { return FirstElementFrom(GetFirstChild()); }

Pyx::AutoReference<KVRXMLNode> KVRXMLNode::GetNextSiblingElement() const { return FirstElementFrom(GetNextSibling()); }

// Text inside child elements is left out, as the walk does not descend.
Pyx::PString KVRXMLNode::GetText() const {
    std::u16string text;
    for (auto child = GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetNodeType() == TypeText) text += child->GetValue().View();
    return Pyx::PString(text.data(), static_cast<uint32_t>(text.size()));
}

Pyx::AutoReference<KVRXMLNode> KVRXMLNode::FindChildElement(const Pyx::PString& name) const {
    for (auto child = GetFirstChildElement(); child; child = child->GetNextSiblingElement())
        if (child->GetName().View() == name.View()) return child;
    return {};
}

bool KVRXMLNode::GetValueString(const Pyx::PString& name, Pyx::PString& out) const {
    auto element = FindChildElement(name);
    if (!element) return false;
    out = element->GetText();
    return true;
}

// False here covers an empty element too, and out is set to null, whereas GetValueString and
// GetValueBool leave out untouched when they fail.
bool KVRXMLNode::GetValueNullTypeString(const Pyx::PString& name, NullType<Pyx::PString>& out) const {
    Pyx::PString text;
    if (!GetValueString(name, text) || text.Length() == 0) {
        out.SetNull();
        return false;
    }
    out.SetValue(text);
    return true;
}

bool KVRXMLNode::GetValueBool(const Pyx::PString& name, bool& out) const {
    Pyx::PString text;
    if (!GetValueString(name, text)) return false;
    out = Pyx::IsTrueText(text.View());
    return true;
}
