/*
 * Walks a document from "<" to "<" and collects inline scripts and frame references in document
 * order. ScanHtml skips comments, declarations and end tags, hands each start tag to ReadTag, and
 * uses FindEndTag to jump over raw text so that its content is not taken for tags. Attribute
 * values pass through DecodeReferences, script text does not. A construct that the document's end
 * cuts off stops the scan, and the items found until then are returned.
 */
#include "HtmlScan.h"

#include <cstdint>
#include <map>

#include "Pyx/PyxBasis/PyxText.h"

namespace cefstandin {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so the output stays valid UTF-8.
// Example: 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Works in one pass and does not read its own output again, so "&amp;lt;" gives "&lt;". What it
// cannot decode stays as written.
std::string DecodeReferences(std::string_view s) {
    static const std::map<std::string, char, std::less<>> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const std::size_t semi = s.find(';', i + 1);
        // At most 11 characters may stand between "&" and ";"; otherwise the "&" is plain text.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        if (!name.empty() && name.front() == '#') {
            name.remove_prefix(1);
            int base = 10;
            if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
                base = 16;
                name.remove_prefix(1);
            }
            uint32_t value = 0;
            // Without digits, as in "&#;" or "&#x;", the reference is not decoded.
            bool ok = !name.empty();
            for (char c : name) {
                int d = c >= '0' && c <= '9'   ? c - '0'
                        : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                             : -1;
                if (d < 0) {
                    ok = false;
                    break;
                }
                value = value * base + static_cast<uint32_t>(d);
                if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
            }
            if (ok) {
                AppendUtf8(out, value);
                i = semi + 1;
                continue;
            }
        } else if (auto it = kNamed.find(name); it != kNamed.end()) {
            out += it->second;
            i = semi + 1;
            continue;
        }
        // Copies only the "&", so a reference further on is still found: in "a&b&lt;c" the name
        // "b&lt" is unknown, yet the result is "a&b<c".
        out += s[i++];
    }
    return out;
}

// Finds "</name" (any case) followed by a blank, "/" or ">" from `from`;
// npos when there is none.
std::size_t FindEndTag(std::string_view doc, std::string_view name, std::size_t from) {
    for (std::size_t i = doc.find("</", from); i != std::string_view::npos; i = doc.find("</", i + 1)) {
        const std::size_t after = i + 2 + name.size();
        // No room is left for the name here, so a later "</" cannot match either.
        if (after > doc.size()) return std::string_view::npos;
        if (Pyx::AsciiLower(doc.substr(i + 2, name.size())) != name) continue;
        // Rejects longer names such as "</scripts>". The size test comes first so that
        // `doc[after]` stays inside the document.
        if (after == doc.size() || IsBlank(doc[after]) || doc[after] == '/' || doc[after] == '>') return i;
    }
    return std::string_view::npos;
}

struct Tag {
    std::string name;
    std::map<std::string, std::string> attributes;  // the first of a repeated name counts
    std::size_t end = 0;                            // just past ">"
    bool complete = false;
};

// Reads a start tag whose name begins at `pos` (just after "<").
Tag ReadTag(std::string_view doc, std::size_t pos) {
    Tag tag;
    std::size_t i = pos;
    while (i < doc.size() && !IsBlank(doc[i]) && doc[i] != '/' && doc[i] != '>') tag.name += Pyx::AsciiLower(doc[i++]);
    // Each turn reads one attribute. A "/" between attributes is skipped like a blank, so
    // "<iframe/src=a>" still has its "src".
    for (;;) {
        while (i < doc.size() && (IsBlank(doc[i]) || doc[i] == '/')) ++i;
        if (i >= doc.size()) return tag;
        if (doc[i] == '>') {
            tag.end = i + 1;
            tag.complete = true;
            return tag;
        }
        // A leading "=" becomes part of the name, so each turn consumes at least one character and
        // the loop ends.
        std::string name;
        while (i < doc.size() && !IsBlank(doc[i]) && doc[i] != '/' && doc[i] != '>' &&
               (doc[i] != '=' || name.empty()))
            name += Pyx::AsciiLower(doc[i++]);
        while (i < doc.size() && IsBlank(doc[i])) ++i;
        std::string value;
        // An attribute without "=" is kept with an empty value; a bare "src" on a script therefore
        // still counts as present.
        if (i < doc.size() && doc[i] == '=') {
            ++i;
            while (i < doc.size() && IsBlank(doc[i])) ++i;
            if (i < doc.size() && (doc[i] == '"' || doc[i] == '\'')) {
                // Up to the matching quote, ">" and the other quote character are ordinary text.
                const char quote = doc[i++];
                const std::size_t close = doc.find(quote, i);
                if (close == std::string_view::npos) return tag;
                value = DecodeReferences(doc.substr(i, close - i));
                i = close + 1;
            } else {
                // An unquoted value keeps its slashes: src=/a/b gives "/a/b".
                const std::size_t start = i;
                while (i < doc.size() && !IsBlank(doc[i]) && doc[i] != '>') ++i;
                value = DecodeReferences(doc.substr(start, i - start));
            }
        }
        tag.attributes.emplace(std::move(name), std::move(value));
    }
}

// The whole value must match, so a type with parameters, such as "text/javascript; charset=utf-8",
// is not run.
bool IsScriptType(const Tag& tag) {
    auto it = tag.attributes.find("type");
    if (it == tag.attributes.end()) return true;
    const std::string type = Pyx::AsciiLower(Trim(it->second));
    return type.empty() || type == "text/javascript" || type == "application/javascript";
}

}  // namespace

std::vector<HtmlItem> ScanHtml(std::string_view doc) {
    std::vector<HtmlItem> items;
    std::size_t i = 0;
    while (i < doc.size()) {
        const std::size_t lt = doc.find('<', i);
        // Also stops at a "<" that is the last character, so `doc[lt + 1]` exists in the tests
        // below.
        if (lt == std::string_view::npos || lt + 1 >= doc.size()) break;
        // Must precede the "!" test, which would end "<!-- a > b -->" at the first ">".
        if (doc.compare(lt, 4, "<!--") == 0) {
            const std::size_t close = doc.find("-->", lt + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
            continue;
        }
        if (doc[lt + 1] == '!' || doc[lt + 1] == '?' || doc[lt + 1] == '/') {
            const std::size_t close = doc.find('>', lt + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        // A "<" without a letter after it, as in "a < b", is text; scanning resumes just behind
        // it.
        if (!IsAsciiAlpha(doc[lt + 1])) {
            i = lt + 1;
            continue;
        }
        Tag tag = ReadTag(doc, lt + 1);
        if (!tag.complete) break;
        i = tag.end;
        if (tag.name == "script") {
            const std::size_t close = FindEndTag(doc, "script", i);
            if (close == std::string_view::npos) break;  // cut off: never run
            if (!tag.attributes.count("src") && IsScriptType(tag))
                items.push_back({HtmlItem::Kind::Script, std::string(doc.substr(i, close - i))});
            // Skips the text even of a script that is not run. `i` stays on the end tag, which the
            // next turn passes over.
            i = close;
        } else if (tag.name == "style" || tag.name == "textarea" || tag.name == "title" || tag.name == "xmp") {
            const std::size_t close = FindEndTag(doc, tag.name, i);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (tag.name == "iframe") {
            auto src = tag.attributes.find("src");
            if (src != tag.attributes.end()) {
                // Trimmed after decoding, so a value of blanks alone gives no frame.
                std::string ref = Trim(src->second);
                if (!ref.empty()) items.push_back({HtmlItem::Kind::Frame, std::move(ref)});
            }
        }
    }
    return items;
}

}  // namespace cefstandin
