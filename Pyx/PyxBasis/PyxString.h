// Owned strings: each object has its own heap buffer.
//
// String / UnicodeString hold UTF-16 text. A string without buffer has a null
// text pointer; whenever the buffer exists the character at Length() is zero.
// The buffer size for n characters is always (2n + 18) rounded down to 16
// bytes (16 bytes for 0-6 characters, 32 for 7-14, ...). Buffers only grow,
// except that assigning null text (or a string without buffer) frees them.
// Text pointers obtained from a string are valid until its next change.
//
// Formatting (Setf, Addf) uses the Windows wide-printf rules into a buffer of
// 8192 characters: an empty result or one that does not fit is a failure
// (Setf then empties the text and keeps the buffer; Addf changes nothing).
//
// AnsiString holds 8-bit text (UTF-8), made from UTF-16 text or an interned
// string; SQL statements and HTTP bodies travel in it.
//
// A string belongs to one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {

class String {
public:
    static constexpr int kFormatBufferChars = 8192;
    // Buffer size in bytes for n characters.
    static constexpr uint32_t CapacityFor(uint32_t n) { return (2 * n + 18) & ~uint32_t(15); }

    String() = default;
    String(const char16_t* text);   // NOLINT: implicit like the text it holds
    String(const String& other);    // always allocates, also for a source without buffer
    String(String&& other) noexcept;
    ~String();
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char16_t* text);

    // Copies `length` characters (negative: measured) of `text`; null empties
    // the string and frees its buffer.
    void Assign(const char16_t* text, int length);

    operator const char16_t*() const { return buffer_; }
    const char16_t* Text() const { return buffer_; }
    uint32_t Length() const { return length_; }
    uint32_t Capacity() const { return capacity_; }
    std::u16string_view View() const { return buffer_ ? std::u16string_view(buffer_, length_) : std::u16string_view(); }

    // Room for n characters, keeping the text (cut to n characters).
    void Reserve(uint32_t n);
    // Inserts `text` before `pos` (pos == Length() appends; beyond: nothing).
    // The text may point into this string's own buffer.
    void Ins(const char16_t* text, uint32_t pos);
    // Inserts `count` copies of `c` before `pos` (beyond the length: nothing).
    void InsChar(char16_t c, uint32_t pos, uint32_t count);
    // Index of the first `c`, or -1 (also without buffer).
    int FindChar(char16_t c) const;

    // Returns the number of characters appended, or the formatter's result
    // when it is 0 or negative.
    int Addf(const char16_t* fmt, ...);
    int VAddf(const char16_t* fmt, va_list args);
    // Returns the formatter's result.
    int Setf(const char16_t* fmt, ...);
    int VSetf(const char16_t* fmt, va_list args);

private:
    void Free();
    // Replaces the buffer by one of `capacity` bytes holding the first `keep`
    // characters of the old one.
    void Regrow(uint32_t capacity, uint32_t keep);

    char16_t* buffer_ = nullptr;
    uint32_t capacity_ = 0;   // bytes
    uint32_t length_ = 0;     // characters, without the terminator
};

// UTF-16 text with the conversions and comparison the program's other layers use.
class UnicodeString : public String {
public:
    using String::String;
    UnicodeString() = default;
    UnicodeString(const String& s) : String(s) {}   // NOLINT

    // Takes 8-bit (UTF-8) text: `length` bytes, or up to its zero when negative.
    // Null text empties the string. Invalid bytes become U+FFFD.
    void SetANSI(const char* text, int length = -1);
    // <0, 0, >0 as the characters compare (unsigned 16-bit); no text sorts first.
    int Compare(const char16_t* text) const;
};

// The wide text followed by the string's text.
UnicodeString operator+(const char16_t* text, const UnicodeString& s);

class AnsiString {
public:
    AnsiString() = default;
    AnsiString(const char* text);                 // NOLINT
    AnsiString(const char* text, std::size_t length);
    explicit AnsiString(const char16_t* text);    // UTF-16 -> UTF-8 (U+FFFD for unpaired surrogates)
    explicit AnsiString(const PString& text);
    explicit AnsiString(const String& text) : AnsiString(text.Text()) {}

    AnsiString& operator=(const char* text);

    // Null when made from null text.
    operator const char*() const { return null_ ? nullptr : text_.c_str(); }
    const char* Text() const { return null_ ? nullptr : text_.c_str(); }
    uint32_t Length() const { return uint32_t(text_.size()); }   // bytes
    bool IsNull() const { return null_; }
    std::string_view View() const { return text_; }

    friend bool operator==(const AnsiString& a, const AnsiString& b) {
        return a.null_ == b.null_ && a.text_ == b.text_;
    }

private:
    std::string text_;
    bool null_ = true;
};

}  // namespace Pyx
