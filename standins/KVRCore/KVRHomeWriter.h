// The writer of home and room files: their text written as it is made into the temporary
// file of an atomic replacement, counted against the bounds a load holds a file to, so
// that every home that saves loads (KVRHomeFile.h has the layout).
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeFile.h"

namespace KVRHomeFormat {

// The text of a home or room file, written as it is made, in the file's encoding, into the
// temporary file of its atomic replacement (appended, a piece of about 1 MiB at a time), so a save
// holds neither a tree of the home nor its whole text. It counts what it writes: its
// bytes (past the size bound it keeps counting without writing, so a refusal tells the
// size), the entries a parse of it builds, and the texts it holds (each written text
// counted, as many as a parse can intern at most). Objects are written as the
// configuration writer writes their sections (PyxConfigWriter.h), so either writes the
// same file. An object is some twenty pieces of a few characters each: ASCII pieces (and
// ASCII texts) gather in a stage of their own and go to the file a stage at a time (in
// UTF-16 widened then), so a piece costs a copy of its bytes and no call.
class HomeWriter final : public Pyx::ConfigData::Writer {
public:
    HomeWriter(KVRHome::Encoding encoding, Pyx::AtomicFile& file) : utf8_(encoding == KVRHome::EncodingUtf8), file_(file) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        Unstage();
        Put(static_cast<const char*>(data), size * count);
        return count;
    }
    int GetEncoding() const override { return utf8_ ? Pyx::File::kEncodingUtf8 : Pyx::File::kEncodingUtf16; }

    // The mark (UTF-16) and the version line.
    void Head() {
        if (!utf8_) Put("\xFF\xFE", 2);
        Ascii("version 1.00\r\n");
    }
    // The children of `node` written by the configuration writer, `level` deep; their
    // entries and texts counted.
    void Tree(const Pyx::ConfigData& node, int level) {
        Pyx::WriteConfigChildren(node, *this, level);
        Count(node);
    }
    void Object(const KVRHomeObject& object, int level);
    [[gnu::always_inline]] void Ascii(std::string_view ascii) {
        if (ascii.size() <= kStage - staged_) [[likely]] {
            Copy(stage_ + staged_, ascii.data(), ascii.size());
            staged_ += ascii.size();
            return;
        }
        LongAscii(ascii);
    }
    // Writes what is left; false when the file took less (Error tells why: an errno, 0
    // when the file took less without one).
    bool Finish() {
        Unstage();
        if (Fits()) (void)file_.Flush();
        return file_.Written().ok;
    }
    int Error() const { return file_.Written().code; }
    uint64_t Bytes() const { return bytes_; }
    bool Fits() const { return bytes_ <= KVRHomeFile::MaxFileBytes(!utf8_); }
    std::size_t Entries() const { return entries_; }
    std::size_t Texts() const { return texts_; }

private:
    // The bytes to the file's buffer while the text is within the size bound; past it they
    // are only counted. A failed write is kept by the file (Finish tells it). What is
    // staged goes first (Unstage).
    [[gnu::always_inline]] void Put(const char* data, std::size_t n) {
        bytes_ += n;
        if (Fits()) [[likely]]
            (void)file_.Append(data, n);
    }
    // `n` bytes copied: a piece of up to 16 by moves of a fixed size (most pieces are a few
    // bytes, for which a call of memcpy costs more than the copy).
    [[gnu::always_inline]] static void Copy(char* to, const char* from, std::size_t n) {
        if (n > 16) return (void)std::memcpy(to, from, n);
        if (n >= 8) {
            uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    // The staged ASCII to the file, in its encoding.
    void Unstage();
    // ASCII longer than the stage's room: staged a stage at a time.
    void LongAscii(std::string_view ascii);
    // UTF-16 text in the file's encoding: staged when it is ASCII.
    void Text(std::u16string_view text) {
        if (text.size() <= kStage - staged_) [[likely]] {
            char* const to = stage_ + staged_;
            char16_t any = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                any |= text[i];
                to[i] = static_cast<char>(text[i]);
            }
            if (any < 0x80) [[likely]] {
                staged_ += text.size();
                return;
            }
        }
        WideText(text);
    }
    void WideText(std::u16string_view text);
    // A text as the file holds it (bare, or quoted); its length in UTF-16 units, for the
    // line's column.
    std::size_t Quoted(std::u16string_view text) {
        ++texts_;
        if (Pyx::IsBareConfigText(text)) {
            Text(text);
            return text.size();
        }
        const std::u16string quoted = Pyx::QuoteConfigText(text);
        Text(quoted);
        return quoted.size();
    }
    void Blanks(int n) {
        static constexpr char kBlanks[] = "                ";  // 16
        for (; n > 0; n -= 16) Ascii(std::string_view(kBlanks, n < 16 ? n : 16));
    }
    // "<blanks>Name = " of a value line `level` deep.
    void Name(std::string_view name, int level) {
        Blanks(2 * level);
        Ascii(name);
        Ascii(" = ");
        column_ = 2 * level + static_cast<int>(name.size()) + 3;
        ++entries_;
    }
    void Int(std::string_view name, int32_t value, int level) {
        Name(name, level);
        Number(value);
        Ascii(";\r\n");
    }
    void Number(int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Ascii(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    // An element of an array after the first, wrapped by the configuration writer's rule.
    void Wrapped(std::string_view piece, std::size_t units, int indent) {
        const int len = static_cast<int>(units);
        column_ += len;
        if (Pyx::ConfigLayout::WrapsBefore(column_, indent)) {
            Ascii("\r\n");
            Blanks(indent);
            column_ = len + indent;
        }
        if (!piece.empty()) Ascii(piece);
    }
    // The array's close: the brackets of one element, ";" and the count of ten or more;
    // `elements` entries more (a binary value is one entry, whatever its length).
    void ArrayEnd(std::size_t n, bool parens, std::size_t elements) {
        if (parens) Ascii(")");
        Ascii(";");
        if (Pyx::ConfigLayout::IsCounted(n)) {
            Ascii("//");
            Number(static_cast<int32_t>(n));
        }
        Ascii("\r\n");
        entries_ += elements;
    }
    // An array's name and, for fewer than two elements, its opening parenthesis; the column
    // its first element starts at, which wrapped elements line up under.
    int ArrayStart(std::string_view name, std::size_t n, int level) {
        Name(name, level);
        if (n < 2) {
            Ascii("(");
            ++column_;
        }
        return column_;
    }
    template <class T, class Format>
    void Numbers(std::string_view name, const T* values, std::size_t n, int level, Format format) {
        const bool parens = n < 2;
        const int start = ArrayStart(name, n, level);
        char piece[Pyx::kFloatTextMax + 1];
        for (std::size_t i = 0; i < n; ++i) {
            piece[0] = ',';
            const std::size_t len = format(values[i], piece + 1);
            if (i == 0) {
                column_ += static_cast<int>(len);
                Ascii(std::string_view(piece + 1, len));
            } else {
                Wrapped(std::string_view(piece, len + 1), len + 1, start - 1);
            }
        }
        ArrayEnd(n, parens, n);
    }
    void Floats(std::string_view name, const float* values, std::size_t n, int level) {
        Numbers(name, values, n, level, [](float v, char* out) { return Pyx::FloatToChars(v, out); });
    }
    void Ints(std::string_view name, const int32_t* values, std::size_t n, int level) {
        Numbers(name, values, n, level, [](int32_t v, char* out) {
            return static_cast<std::size_t>(std::to_chars(out, out + 16, v).ptr - out);
        });
    }
    void Texts(std::string_view name, const std::u16string* const* texts, std::size_t n, int level) {
        const bool parens = n < 2;
        const int start = ArrayStart(name, n, level);
        for (std::size_t i = 0; i < n; ++i) {
            const std::u16string_view text = *texts[i];
            if (i == 0) {
                column_ += static_cast<int>(Quoted(text));
                continue;
            }
            Wrapped(",", 1, start - 1);
            // The element's own wrap is decided by its quoted length before it is written.
            const bool bare = Pyx::IsBareConfigText(text);
            const std::u16string quoted = bare ? std::u16string() : Pyx::QuoteConfigText(text);
            Wrapped({}, bare ? text.size() : quoted.size(), start);
            ++texts_;
            Text(bare ? text : std::u16string_view(quoted));
        }
        ArrayEnd(n, parens, n);
    }
    void Binary(std::string_view name, const Pyx::Bytes& data, int level);
    // What a parse counts of a tree the configuration writer wrote.
    void Count(const Pyx::ConfigData& node) {
        for (int i = 0; i < node.GetChildCount(); ++i) {
            const Pyx::ConfigData& child = node[i];
            ++entries_;
            texts_ += 1 + (child.GetKind() == Pyx::ConfigData::KindString);
            if (child.GetKind() >= Pyx::ConfigData::KindIntArray) entries_ += static_cast<std::size_t>(child.GetArrayCount());
            if (child.GetKind() == Pyx::ConfigData::KindStringArray) texts_ += static_cast<std::size_t>(child.GetArrayCount());
            Count(child);
        }
    }

    const bool utf8_;
    Pyx::AtomicFile& file_;
    int pieceLevel_ = -1;  // the level objectHead_ and objectAsset_ are made for
    std::string objectHead_, objectAsset_;
    static constexpr std::size_t kStage = 16384;
    std::size_t staged_ = 0;
    char stage_[kStage];
    uint64_t bytes_ = 0;
    int column_ = 0;
    std::size_t entries_ = 0;
    std::size_t texts_ = 0;
};

// How many different texts a home or room file of `objects` holds: their ids, names and
// slot texts, and a few for the names of the entries and the home's own texts.
std::size_t DifferentTexts(const std::vector<KVRHomeObject>& objects);

// Writes a home or room file: `writeText` writes its text into the writer, and the file is
// replaced whole (Pyx::AtomicFile) only when that text is within what a load takes (its
// size, entries and texts; `texts` gives the exact count of different texts of what was
// written when the writer's count passes the bound), so every home that saves loads.
// Otherwise, or when a write fails, the file stays as it was and `problem` says why.
bool WriteHomeFile(const Pyx::PString& file, KVRHome::Encoding encoding, const std::function<void(HomeWriter&)>& writeText,
                   const std::function<std::size_t()>& texts, std::string& problem);

}  // namespace KVRHomeFormat
