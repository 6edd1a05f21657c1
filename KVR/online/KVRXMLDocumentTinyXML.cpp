/*
 * Turns XML bytes into a tinyxml2 document and hands out its nodes behind the KVRXMLNode
 * interface. Init looks for a sign of UTF-8, converts the text if there is none, parses it and
 * insists on a root element. Callers then walk from GetRootNode through first children and next
 * siblings, with names and values converted to UTF-16 on each request. The nodes belong to the
 * document, so it must outlive their wrappers.
 */
#include "KVR/online/KVRXMLDocumentTinyXML.h"

#include <tinyxml2.h>

#include <string_view>

#include "Pyx/PyxBasis/PyxText.h"

namespace {

// A null pointer gives a null string, and Utf8ToUtf16 is not called with it.
Pyx::PString FromUtf8(const char* text) {
    if (text == nullptr) return Pyx::PString();
    const std::u16string wide = Pyx::Utf8ToUtf16(text);
    return Pyx::PString(wide.data(), static_cast<uint32_t>(wide.size()));
}

// Windows-1252 bytes 0x80-0x9F; the five undefined ones map to themselves as C1 controls.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Answers true for a byte order mark or for a declaration whose encoding value begins with utf-8
// or utf8, in upper or lower case. Text without either counts as not UTF-8.
bool DeclaresUtf8(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return true;
    // Only the XML declaration at the very start counts.
    if (text.substr(0, 5) != "<?xml") return false;
    const std::size_t end = text.find("?>");
    const std::string declaration = Pyx::AsciiLower(text.substr(0, end == std::string_view::npos ? text.size() : end));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return false;
    // 8 is the length of "encoding"; the steps after it skip the equals sign, blanks and one
    // opening quote.
    std::size_t i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t')) ++i;
    if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) ++i;
    const std::string_view value = std::string_view(declaration).substr(i);
    return value.substr(0, 5) == "utf-8" || value.substr(0, 4) == "utf8";
}

}  // namespace

std::string KVRXMLTextAsUtf8(const char* data, std::size_t size) {
    const std::string_view text(data, size);
    if (DeclaresUtf8(text)) return std::string(text);
    std::u16string wide;
    wide.reserve(size);
    for (char c : text) {
        // Plain char may be signed, and a byte such as 0x80 would then be negative and miss the
        // range test.
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x80 becomes U+20AC from the table, while 0xE9 lies outside its range and becomes
        // U+00E9 unchanged.
        wide += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return Pyx::Utf16ToUtf8(wide);
}

// ---- nodes ----

Pyx::AutoReference<KVRXMLNode> KVRXMLNodeTinyXML::Wrap(const tinyxml2::XMLNode* node) {
    // A null node gives an empty reference, which is how a walk over children or siblings ends.
    Pyx::AutoReference<KVRXMLNode> out;
    if (node != nullptr) out.Attach(new KVRXMLNodeTinyXML(node));
    return out;
}

// In tinyxml2 Value is the tag name of an element but the characters of a text node, so GetValue
// can share this.
Pyx::PString KVRXMLNodeTinyXML::GetName() const { return FromUtf8(node->Value()); }

Pyx::PString KVRXMLNodeTinyXML::GetValue() const { return GetName(); }

int KVRXMLNodeTinyXML::GetNodeType() const {
    if (node->ToElement() != nullptr) return TypeElement;
    if (node->ToText() != nullptr) return TypeText;
    return TypeOther;
}

Pyx::AutoReference<KVRXMLNode> KVRXMLNodeTinyXML::GetFirstChild() const { return Wrap(node->FirstChild()); }

Pyx::AutoReference<KVRXMLNode> KVRXMLNodeTinyXML::GetNextSibling() const { return Wrap(node->NextSibling()); }

// ---- document ----

KVRXMLDocumentTinyXML::KVRXMLDocumentTinyXML()
    : document(new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)) {}

KVRXMLDocumentTinyXML::~KVRXMLDocumentTinyXML() { delete document; }

bool KVRXMLDocumentTinyXML::Init(const Pyx::AnsiString& text) {
    const std::string_view view = text.View();
    return Init(view.data(), view.size());
}

bool KVRXMLDocumentTinyXML::Init(const char* data, std::size_t size) {
    if (data == nullptr) size = 0;
    const std::string_view text(data == nullptr ? "" : data, size);
    // UTF-8 text is parsed where it lies; anything else is converted first.
    std::string converted;
    if (!DeclaresUtf8(text)) converted = KVRXMLTextAsUtf8(text.data(), text.size());
    // The converted string is empty when the text was UTF-8 already or had no bytes; the original
    // view is right in both cases.
    const std::string_view utf8 = converted.empty() ? text : std::string_view(converted);
    // Parse copies its input, so the converted string may go when Init returns.
    const tinyxml2::XMLError result = document->Parse(utf8.data(), utf8.size());
    if (result != tinyxml2::XML_SUCCESS) {
        const char* message = document->ErrorStr();
        // The message is kept before Clear, which resets the document's error.
        errorMessage = message != nullptr ? message : tinyxml2::XMLDocument::ErrorIDToName(result);
        document->Clear();
        return false;
    }
    if (document->FirstChildElement() == nullptr) {
        // Well-formed XML has one root element; text or comments alone are no reply.
        errorMessage = "XML_NO_ROOT_ELEMENT";
        document->Clear();
        return false;
    }
    errorMessage.clear();
    return true;
}

// Declarations and comments ahead of the root are passed over. After a failed Init the document is
// empty, and so is the reference.
Pyx::AutoReference<KVRXMLNode> KVRXMLDocumentTinyXML::GetRootNode() const {
    return KVRXMLNodeTinyXML::Wrap(document->FirstChildElement());
}
