/*
 * Turns a tree of configuration nodes into text and converts between that text and the bytes of a
 * file. TreeWriter walks the tree depth first: Children hands a child either to Section, which
 * calls Children again one level deeper, or to ValueLine. Names and strings pass through
 * QuoteConfigText, and the text leaves through Emit or HexLines in the sink's encoding. A false
 * return travels straight up and ends the walk, so the sink may by then hold part of the tree;
 * FindUnwritable lets a caller look for nodes without a written form first.
 */
#include "Pyx/PyxBasis/PyxConfigWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

// A short write counts as a failure just like an exception. Both leave failed_ set, after which
// the file is not touched again. A count of 0 also returns 0, which callers read as failure, so
// they must not pass empty pieces.
std::size_t FileWriter::Write(const void* data, std::size_t size, std::size_t count) {
    if (failed_) return 0;
    try {
        std::size_t n = file_.Write(data, size, count);
        if (n != count) failed_ = true;
        return failed_ ? 0 : n;
    } catch (const Exception&) {
        failed_ = true;
        return 0;
    }
}

std::u16string DecodeConfigBytes(std::string_view bytes) {
    std::u16string out;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::size_t n = bytes.size() - 2;
        // An odd byte count gets one extra unit: 5 bytes after the mark give 3 units, two decoded
        // by the loop and the last set to U+FFFD.
        out.resize(n / 2 + n % 2);
        for (std::size_t i = 0; i + 1 < n; i += 2)
            out[i / 2] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + i]) | (static_cast<uint8_t>(bytes[3 + i]) << 8));
        if (n % 2) out.back() = 0xFFFD;  // a stray last byte is not dropped silently
        return out;
    }
    // No byte gives more than one code unit (four give two), so the text is
    // written in place into room for as many units as there are bytes.
    out.resize(bytes.size());
    std::size_t units = 0;
    DecodeConfigUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, out.data(), &units);
    out.resize(units);
    return out;
}

// Works through runs of ASCII first and then one sequence or one bad byte per round. i moves only
// past bytes that are fully dealt with, so the return value is where the next piece has to start.
std::size_t DecodeConfigUtf8(const uint8_t* b, std::size_t n, bool last, char16_t* out, std::size_t* units) {
    char16_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        // ASCII, eight bytes at a time.
        for (uint64_t eight; i + 8 <= n && (std::memcpy(&eight, b + i, 8), (eight & 0x8080808080808080ull) == 0); i += 8)
            for (int k = 0; k < 8; ++k) *o++ = b[i + k];
        if (i == n) break;
        uint8_t c = b[i];
        if (c < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        // The length and the allowed range of the second byte (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        std::size_t len = 0;
        // Only the second byte has a narrowed range. E0 80 would be an overlong form, so E0 needs
        // at least A0; ED A0 would start a surrogate, so ED allows at most 9F; F0 and F4 are
        // bounded likewise at U+10000 and U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // The number of bytes of this sequence that are present. The checks below look at no more
        // than these, so a sequence cut by the end is still judged by the part that is there. A
        // byte that cannot start a sequence has len 0 and is invalid.
        const std::size_t have = std::min(len, n - i);
        bool valid = len > 0 && (have < 2 || (b[i + 1] >= lo && b[i + 1] <= hi));
        for (std::size_t k = 2; valid && k < have; ++k) valid = b[i + k] >= 0x80 && b[i + k] <= 0xBF;
        if (valid && have < len) {
            if (!last) break;  // the next piece may complete the sequence
            valid = false;
        }
        if (!valid) {
            *o++ = static_cast<char16_t>(0xDC00 + c);
            // Only the first byte is given up; those after it are tried again as starts of their
            // own. E2 28 thus gives U+DCE2 and then a plain "(".
            ++i;
            continue;
        }
        // Keeps the 5, 4 or 3 payload bits of the first byte, then adds six per following byte: E2
        // 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper part 0x3D gives
            // D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i += len;
    }
    *units = static_cast<std::size_t>(o - out);
    return i;
}

// Text between lone units is converted in one go; `from` marks the first unit not yet written out.
std::string EncodeConfigUtf8(std::u16string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A low unit after a high surrogate belongs to a real character and must stay with it:
        // D83D DC80 is U+1F480, not a held byte 80.
        bool paired = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
        if (c >= 0xDC80 && c <= 0xDCFF && !paired) {
            out += Utf16ToUtf8(text.substr(from, i - from));
            out.push_back(static_cast<char>(c - 0xDC00));
            from = i + 1;
        }
    }
    out += Utf16ToUtf8(text.substr(from));
    return out;
}

namespace {
// The scanner takes at most 16,382 characters in one match, so a long text is always
// quoted, and its plain runs are cut into quoted parts (which the scanner joins again).
constexpr std::size_t kRun = 8192;
}  // namespace

namespace {
// The characters a bare text cannot hold (all ASCII), by code.
constexpr std::array<bool, 128> kNotBare = [] {
    std::array<bool, 128> no{};
    for (const char c : {'`', '\\', '\b', '\t', '\r', '\n', '"', '#', '/', ' ', ',', ';', '=', '(', ')', '{', '}', '\0'})
        no[static_cast<unsigned char>(c)] = true;
    return no;
}();
}  // namespace

bool IsBareConfigText(std::u16string_view text) {
    // A lone ":" would be read as the start of a binary value, while ":x" is an ordinary string.
    // The length limit keeps a bare text within one scanner match, as bare text cannot be cut into
    // parts.
    if (text.empty() || text == u":" || text.size() >= kRun) return false;
    // A leading digit, sign or point would read back as a number (or not as one string).
    const char16_t first = text.front();
    if ((first >= u'0' && first <= u'9') || first == u'+' || first == u'-' || first == u'.') return false;
    for (char16_t c : text)
        if (c < kNotBare.size() && kNotBare[c]) return false;
    return true;
}

std::u16string QuoteConfigText(std::u16string_view text) {
    if (IsBareConfigText(text)) return std::u16string(text);
    std::u16string out(1, u'"');
    out.reserve(text.size() + 8);
    // Counts the plain characters since the last escape or cut. A run of 20,000 becomes quoted
    // parts of 8192, 8192 and 3616 characters.
    std::size_t run = 0;
    for (char16_t c : text) {
        const char16_t* escaped = nullptr;
        switch (c) {
        case 0x08: escaped = u"\\b"; break;
        case u'\t': escaped = u"\\t"; break;
        case u'\n': escaped = u"\\n"; break;
        case u'\r': escaped = u"\\r"; break;
        case u'`': escaped = u"\\`"; break;
        case u'\\': escaped = u"\\\\"; break;
        case u'"': escaped = u"\\\""; break;
        default: break;
        }
        if (escaped) {
            out += escaped;
            run = 0;
            continue;
        }
        if (++run > kRun) {
            out += u"\" \"";
            run = 1;
        }
        out.push_back(c);
    }
    out.push_back(u'"');
    return out;
}

namespace {

// A null name is what counts here, not an empty one, which is written as "" and does name a value.
// Nodes with children are sections and have a form. The comparison relies on the array kinds
// following KindBinary in the enumeration.
bool HasNoForm(const ConfigData& node) {
    if (!node.GetName().IsNull() || node.HasChildren()) return false;
    ConfigData::Kind kind = node.GetKind();
    return kind == ConfigData::KindBinary || (kind > ConfigData::KindBinary && node.GetArrayCount() == 0);
}

std::u16string Decimal(int32_t v) {
    // Sixteen characters hold the longest value, -2147483648, which takes 11. to_chars adds no
    // terminator, so r.ptr marks the end.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

// Holds the state of one walk. The sink is borrowed and must outlive the writer, and its encoding
// is asked for once, at the start.
class TreeWriter {
public:
    explicit TreeWriter(ConfigData::Writer& sink) : sink_(sink), utf8_(sink.GetEncoding() == File::kEncodingUtf8) {}

    bool Children(const ConfigData& node, int level) {
        int count = node.GetChildCount();
        for (int i = 0; i < count; ++i) {
            const ConfigData& child = node[i];
            // The empty line comes before a child when it or its predecessor is a section, so a
            // section is set off on both sides but nothing precedes the first child or follows the
            // last.
            if (i > 0 && (child.HasChildren() || node[i - 1].HasChildren())) LineEnd();
            if (!(child.HasChildren() ? Section(child, level) : ValueLine(child, level))) return false;
            LineEnd();
        }
        return true;
    }

private:
    bool Emit(std::u16string_view piece) {
        // A write of no bytes would return 0 and look like a failure, so an empty piece succeeds
        // without reaching the sink.
        if (piece.empty()) return true;
        if (utf8_) {
            std::string bytes = EncodeConfigUtf8(piece);
            return sink_.Write(bytes.data(), 1, bytes.size()) != 0;
        }
        // On a little-endian machine the units in memory are already UTF-16LE; elsewhere the loop
        // below puts the low byte first.
        if constexpr (std::endian::native == std::endian::little)
            return sink_.Write(piece.data(), 1, piece.size() * 2) != 0;
        scratch_.resize(piece.size() * 2);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            scratch_[2 * i] = static_cast<char>(piece[i] & 0xFF);
            scratch_[2 * i + 1] = static_cast<char>(piece[i] >> 8);
        }
        return sink_.Write(scratch_.data(), 1, scratch_.size()) != 0;
    }
    // A binary value's byte pairs: lines of 32 pairs, each on a new line indented by four
    // blanks, made straight in the sink's encoding (every character is ASCII) and handed
    // over in pieces of whole lines.
    bool HexLines(const uint8_t* bytes, int n) {
        // The two characters of each byte value as the sink's code units.
        struct Pairs {
            char ascii[256][2];
            char utf16[256][4];
            Pairs() {
                static const char kHex[] = "0123456789ABCDEF";
                for (int b = 0; b < 256; ++b) {
                    ascii[b][0] = utf16[b][0] = kHex[b >> 4];
                    ascii[b][1] = utf16[b][2] = kHex[b & 15];
                    utf16[b][1] = utf16[b][3] = 0;
                }
            }
        };
        static const Pairs pairs;
        static const char kBreak[] = "\r\n    ";
        constexpr int kLine = 32, kLinesPerPiece = 1024;
        const std::size_t unit = utf8_ ? 1 : 2;
        // One piece is 1024 lines, or 32,768 bytes of the value. With no bytes the loop does not
        // run, which leaves the value as ": ;".
        for (int from = 0; from < n; from += kLine * kLinesPerPiece) {
            int to = n - from > kLine * kLinesPerPiece ? from + kLine * kLinesPerPiece : n;
            int lines = (to - from + kLine - 1) / kLine;
            // Must match exactly what the loop writes, since `out` is not checked against the end:
            // two characters per byte and six per line break. 40 bytes make 2 lines, so 80 + 12 =
            // 92 characters.
            std::size_t chars = static_cast<std::size_t>(to - from) * 2 + static_cast<std::size_t>(lines) * 6;
            scratch_.resize(chars * unit);
            char* out = scratch_.data();
            for (int i = from; i < to; ++i) {
                // Pieces start at multiples of 32, so counting from the start of the value keeps
                // the lines regular across pieces.
                if (i % kLine == 0) {
                    for (int k = 0; k < 6; ++k) {
                        *out++ = kBreak[k];
                        if (unit == 2) *out++ = 0;
                    }
                }
                if (unit == 2) {
                    std::memcpy(out, pairs.utf16[bytes[i]], 4);
                    out += 4;
                } else {
                    std::memcpy(out, pairs.ascii[bytes[i]], 2);
                    out += 2;
                }
            }
            if (sink_.Write(scratch_.data(), 1, scratch_.size()) == 0) return false;
        }
        return true;
    }
    bool LineEnd() { return Emit(u"\r\n"); }
    bool Blanks(int n) {
        static const char16_t kBlanks[] = u"                ";  // 16
        for (; n > 0; n -= 16)
            if (!Emit(std::u16string_view(kBlanks, n < 16 ? n : 16))) return false;
        return true;
    }
    // Advances column_, counted in UTF-16 units. Emit, Blanks and LineEnd do not, so a caller that
    // uses them has to set column_ itself.
    bool Piece(std::u16string_view piece) {
        column_ += static_cast<int>(piece.size());
        return Emit(piece);
    }
    // A piece that may move to a new line indented by `indent` once the line is long.
    bool Wrapped(std::u16string_view piece, int indent) {
        int len = static_cast<int>(piece.size());
        // Counts the piece in before deciding. With indent 6 and column 96, a piece of 5 reaches
        // 101 and is moved, and the column becomes 11.
        column_ += len;
        if (ConfigLayout::WrapsBefore(column_, indent)) {
            if (!LineEnd() || !Blanks(indent)) return false;
            column_ = len + indent;
        }
        return Emit(piece);
    }
    static std::u16string NameText(const PString& name) { return QuoteConfigText(name.View()); }

    bool Section(const ConfigData& node, int level) {
        if (!Blanks(2 * level) || !Emit(NameText(node.GetName()))) return false;
        PString base = node.ToText();
        if (base.Length() > 0 && !(Emit(u"(") && Emit(QuoteConfigText(base.View())) && Emit(u")"))) return false;
        if (!LineEnd() || !Blanks(2 * level) || !Emit(u"{") || !LineEnd()) return false;
        if (!Children(node, level + 1)) return false;
        // No line end after the brace: Children writes it, as it does after a value line.
        return Blanks(2 * level) && Emit(u"}");
    }

    bool ValueLine(const ConfigData& node, int level) {
        ConfigData::Kind kind = node.GetKind();
        bool named = !node.GetName().IsNull();
        bool array = kind >= ConfigData::KindBinary;
        // Returning without output leaves just the line end from Children, which makes the empty
        // line. The refusal below comes before the indentation, so nothing of a refused node
        // reaches the sink.
        if (!named && kind == ConfigData::KindNone) return true;
        if (HasNoForm(node)) return false;
        column_ = 2 * level;
        if (!Blanks(2 * level)) return false;
        if (named) {
            if (!Piece(NameText(node.GetName())) || !Piece(u" = ")) return false;
        } else if (!array) {
            if (!Piece(u" = ")) return false;
        }
        switch (kind) {
        case ConfigData::KindNone: return Piece(u";");
        case ConfigData::KindInt: return Piece(Decimal(static_cast<int>(node))) && Piece(u";");
        case ConfigData::KindFloat: return Piece(FloatToText(static_cast<float>(node))) && Piece(u";");
        case ConfigData::KindString:
            return Piece(QuoteConfigText(static_cast<const PString&>(node).View())) && Piece(u";");
        default: break;
        }
        int n = node.GetArrayCount();
        // An array without elements has no form the grammar reads back: it is written as
        // a name without value.
        if (n == 0 && kind != ConfigData::KindBinary) return Piece(u";");
        // Without parentheses a single element would read back as a plain value: "(7)" is an
        // array, "7" an integer. Here n < 2 means exactly one, as empty arrays have returned
        // already.
        bool parens = kind != ConfigData::KindBinary && n < 2;
        if (parens && !Piece(u"(")) return false;
        // The column of the first element. Numbers wrap together with their comma at one column
        // less, so that the digits line up under it.
        int start = column_;
        bool ok = true;
        if (kind == ConfigData::KindBinary) {
            ok = Piece(u": ") && HexLines(node.GetBinary(), n);
        } else if (kind == ConfigData::KindIntArray) {
            const int* v = node.GetIntArray();
            ok = Piece(Decimal(v[0]));
            for (int i = 1; ok && i < n; ++i) ok = Wrapped(u"," + Decimal(v[i]), start - 1);
        } else if (kind == ConfigData::KindFloatArray) {
            const float* v = node.GetFloatArray();
            ok = Piece(FloatToText(v[0]));
            for (int i = 1; ok && i < n; ++i) ok = Wrapped(u"," + FloatToText(v[i]), start - 1);
        } else {
            const PString* v = node.GetPStringArray();
            ok = Piece(QuoteConfigText(v[0].View()));
            // The comma and the text are separate pieces, so a line may break before either; each
            // has its own indent so that the texts still align.
            for (int i = 1; ok && i < n; ++i) ok = Wrapped(u",", start - 1) && Wrapped(QuoteConfigText(v[i].View()), start);
        }
        if (!ok || (parens && !Piece(u")")) || !Piece(u";")) return false;
        // The count follows the ";" as a comment, so the scanner drops it. For a binary value it
        // is the number of bytes.
        if (ConfigLayout::IsCounted(static_cast<std::size_t>(n))) return Piece(u"//" + Decimal(n));
        return true;
    }

    ConfigData::Writer& sink_;
    bool utf8_;
    int column_ = 0;
    std::string scratch_;
};

}  // namespace

// Writes neither the node's own name and value nor a version line, which the scanner demands at
// the start of a text; the caller has to supply that.
bool WriteConfigTree(const ConfigData& node, ConfigData::Writer& sink) { return TreeWriter(sink).Children(node, 0); }

bool WriteConfigChildren(const ConfigData& node, ConfigData::Writer& sink, int level) {
    return TreeWriter(sink).Children(node, level);
}

const ConfigData* FindUnwritable(const ConfigData& node, std::u16string* where) {
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const ConfigData& child = node[i];
        const ConfigData* found = HasNoForm(child) ? &child : nullptr;
        std::u16string inner;
        // A section itself passes HasNoForm, so its children have to be searched. The path is put
        // together on the way back up, each level setting its own name before the inner part, as
        // in "Window/[2]".
        if (!found && child.HasChildren()) found = FindUnwritable(child, where ? &inner : nullptr);
        if (!found) continue;
        if (where) {
            std::u16string self = child.GetName().IsNull() ? u"[" + Decimal(i) + u"]" : std::u16string(child.GetName().View());
            *where = inner.empty() ? self : self + u"/" + inner;
        }
        return found;
    }
    return nullptr;
}

}  // namespace Pyx
