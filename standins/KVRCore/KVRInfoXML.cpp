// Readers of record fields from the web service's asset reply (KVRInfo.h).
#include <cmath>
#include <string>

#include "KVRInfo.h"
#include "KVRXMLDocument.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace KVRInfoFields {

namespace {

// The element's text with surrounding blanks removed; false when there is no element.
bool Text(const KVRXMLNode& node, const Pyx::PString& col, std::u16string& out) {
    // Text of blanks alone gives true with an empty `out`, which the nullable readers turn into
    // null.
    Pyx::PString text;
    if (!node.GetValueString(col, text)) return false;
    std::u16string_view v = text.View();
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    out.assign(v);
    return true;
}

bool ParseInt(const std::u16string& text, int& v) {
    // Eleven characters fit "-2147483648", the longest int in plain form, and keep the value well
    // inside 64 bits for the range check below. Zero padding counts too: a twelve-digit
    // "000000000012" is rejected.
    if (text.empty() || text.size() > 11) return false;
    const char16_t* end = nullptr;
    const int64_t value = Pyx::WcsToI64(text.c_str(), &end, 10);
    // `end` must reach the end of the text, so "12a" fails; "2147483648" passes the length test
    // but fails here as one above INT32_MAX. `v` is written only on success.
    if (end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX) return false;
    v = static_cast<int>(value);
    return true;
}

bool ParseDouble(const std::u16string& text, double& v) {
    if (text.empty()) return false;
    const char16_t* end = nullptr;
    const double value = Pyx::WcsToD(text.c_str(), &end);
    // Rejects trailing characters, as ParseInt does, and also infinities and NaN.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    v = value;
    return true;
}

}  // namespace

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, int& v) {
    std::u16string text;
    // A missing element succeeds and keeps `v`; an element that is present but empty fails,
    // because ParseInt refuses empty text.
    return !Text(node, col, text) || ParseInt(text, v);
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<int>& v) {
    std::u16string text;
    // Unlike the plain int reader, this overwrites the old value with null when the element is
    // missing or empty.
    if (!Text(node, col, text) || text.empty()) {
        v.SetNull();
        return true;
    }
    int value = 0;
    if (!ParseInt(text, value)) return false;
    v.SetValue(value);
    return true;
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, bool& v) {
    std::u16string text;
    if (!Text(node, col, text)) return true;
    if (text == u"1" || Pyx::WCompareNoCase(text, u"true") == 0) {
        v = true;
    } else if (text == u"0" || text.empty() || Pyx::WCompareNoCase(text, u"false") == 0) {
        v = false;
    } else {
        return false;
    }
    return true;
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, double& v) {
    std::u16string text;
    return !Text(node, col, text) || ParseDouble(text, v);
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<double>& v) {
    std::u16string text;
    if (!Text(node, col, text) || text.empty()) {
        v.SetNull();
        return true;
    }
    double value = 0;
    if (!ParseDouble(text, value)) return false;
    v.SetValue(value);
    return true;
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, Pyx::PString& v) {
    Pyx::PString text;
    // Strings bypass Text, so surrounding blanks are kept.
    if (node.GetValueString(col, text)) v = text;
    return true;
}

bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<Pyx::PString>& v) {
    node.GetValueNullTypeString(col, v);
    return true;
}

bool HasXmlKeys(const KVRXMLNode& node, const Pyx::PString& keys) {
    std::u16string_view rest = keys.View();
    while (!rest.empty()) {
        // For "ComponentID,FileID" the first pass takes "ComponentID" and leaves "FileID"; the
        // second finds no comma, takes the remainder and empties `rest`, ending the loop. Empty
        // `keys` passes at once.
        const std::size_t comma = rest.find(u',');
        const std::u16string_view key = rest.substr(0, comma);
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
        std::u16string text;
        int value = 0;
        if (!Text(node, Pyx::PString(key.data(), static_cast<uint32_t>(key.size())), text) || !ParseInt(text, value))
            return false;
    }
    return true;
}

}  // namespace KVRInfoFields
