/*
 * Keeps zero-terminated UTF-16 text in a heap buffer per object and converts it to and from 8-bit
 * text. A change works out the bytes it needs with CapacityFor, replaces the buffer only when it
 * is too small, then sets text, length and terminator. Insertions get their room from Reserve;
 * formatting writes to a stack array first and copies from there. A string without buffer has
 * capacity 0 and CapacityFor gives at least 16, so the test need > capacity_ covers the first
 * allocation too.
 */
#include "Pyx/PyxBasis/PyxString.h"

#include <cstring>
#include <string>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

// The size is in bytes but new counts 16-bit units: 32 bytes become 16 units, room for 15
// characters and the terminator.
char16_t* Allocate(uint32_t capacityBytes) { return new char16_t[capacityBytes / 2]; }

}  // namespace

String::String(const char16_t* text) {
    if (text) Assign(text, -1);
}

String::String(const String& other) {
    // A source without buffer has length 0, so the copy gets 16 bytes that hold just a terminator.
    capacity_ = CapacityFor(other.length_);
    buffer_ = Allocate(capacity_);
    if (other.buffer_) std::memcpy(buffer_, other.buffer_, std::size_t(other.length_) * 2);
    length_ = other.length_;
    buffer_[length_] = 0;
}

String::String(String&& other) noexcept
    : buffer_(other.buffer_), capacity_(other.capacity_), length_(other.length_) {
    // The source must give up the pointer, or both destructors would delete the same buffer.
    other.buffer_ = nullptr;
    other.capacity_ = other.length_ = 0;
}

String::~String() { delete[] buffer_; }

void String::Free() {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = length_ = 0;
}

// Neither sets length_ nor writes a terminator; the caller does that afterwards. `keep` must fit
// both the old and the new buffer.
void String::Regrow(uint32_t capacity, uint32_t keep) {
    char16_t* fresh = Allocate(capacity);
    if (buffer_ && keep) std::memcpy(fresh, buffer_, std::size_t(keep) * 2);
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = capacity;
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    if (!other.buffer_) {
        Free();
        return *this;
    }
    const uint32_t need = CapacityFor(other.length_);
    // Keeps nothing of the old text, as all of it is overwritten below.
    if (need > capacity_) Regrow(need, 0);
    uint32_t n = other.length_;
    if (n > capacity_ / 2 - 1) n = capacity_ / 2 - 1;
    std::memcpy(buffer_, other.buffer_, std::size_t(n) * 2);
    length_ = n;
    buffer_[n] = 0;
    return *this;
}

String& String::operator=(String&& other) noexcept {
    // Without this test a move onto itself would delete the buffer and then adopt the dead
    // pointer.
    if (this != &other) {
        delete[] buffer_;
        buffer_ = other.buffer_;
        capacity_ = other.capacity_;
        length_ = other.length_;
        other.buffer_ = nullptr;
        other.capacity_ = other.length_ = 0;
    }
    return *this;
}

String& String::operator=(const char16_t* text) {
    Assign(text, -1);
    return *this;
}

void String::Assign(const char16_t* text, int length) {
    if (!text) {
        Free();
        return;
    }
    const uint32_t n = length < 0 ? uint32_t(WLen(text)) : uint32_t(length);
    const uint32_t need = CapacityFor(n);
    if (need > capacity_) {
        // The new buffer is filled before the old one goes, so a text that
        // points into this string stays readable.
        char16_t* fresh = Allocate(need);
        std::memcpy(fresh, text, std::size_t(n) * 2);
        delete[] buffer_;
        buffer_ = fresh;
        capacity_ = need;
    } else {
        // Source and target may overlap here: assigning Text() + 1 of "abc" shifts "bc" down by
        // one place.
        std::memmove(buffer_, text, std::size_t(n) * 2);
    }
    length_ = n;
    buffer_[n] = 0;
}

void String::Reserve(uint32_t n) {
    if (n < length_) length_ = n;
    const uint32_t need = CapacityFor(n);
    // A string without buffer always gets one here, so the terminator below has a place to go.
    if (need > capacity_) Regrow(need, buffer_ ? length_ + 1 : 0);
    buffer_[length_] = 0;
}

void String::Ins(const char16_t* text, uint32_t pos) {
    if (!text || !*text || pos > length_) return;
    // A text inside our own buffer would move (or be freed) under us: copy it first.
    std::u16string own;
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
    // The range check works on addresses in bytes, the unit of capacity_.
    if (buffer_ && at >= begin && at < begin + capacity_) {
        own.assign(text);
        text = own.c_str();
    }
    const uint32_t add = uint32_t(WLen(text));
    const uint32_t oldLength = length_;
    Reserve(oldLength + add);
    // The + 1 takes the terminator along. Inserting "XY" at 1 in "abc" moves "bc" and the zero
    // from index 1 to 3, then fills 1 and 2: "aXYbc".
    std::memmove(buffer_ + pos + add, buffer_ + pos, std::size_t(oldLength - pos + 1) * 2);
    std::memcpy(buffer_ + pos, text, std::size_t(add) * 2);
    length_ = oldLength + add;
}

void String::InsChar(char16_t c, uint32_t pos, uint32_t count) {
    if (pos > length_) return;
    const uint32_t oldLength = length_;
    Reserve(oldLength + count);
    // As in Ins, the tail moves with its terminator, so no zero is written afterwards.
    std::memmove(buffer_ + pos + count, buffer_ + pos, std::size_t(oldLength - pos + 1) * 2);
    for (uint32_t i = 0; i < count; ++i) buffer_[pos + i] = c;
    length_ = oldLength + count;
}

int String::FindChar(char16_t c) const {
    for (uint32_t i = 0; buffer_ && i < length_; ++i)
        if (buffer_[i] == c) return int(i);
    return -1;
}

int String::VAddf(const char16_t* fmt, va_list args) {
    // Formatting into a separate array lets an argument point into this string's own text, which
    // is still intact while it is read.
    char16_t buf[kFormatBufferChars];
    const int r = VFormatW(buf, kFormatBufferChars, fmt, args);
    if (r <= 0) return r;
    const uint32_t need = CapacityFor(length_ + uint32_t(r));
    if (need > capacity_) Regrow(need, length_);
    std::memcpy(buffer_ + length_, buf, std::size_t(r) * 2);
    length_ += uint32_t(r);
    buffer_[length_] = 0;
    return r;
}

int String::Addf(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = VAddf(fmt, args);
    va_end(args);
    return r;
}

int String::VSetf(const char16_t* fmt, va_list args) {
    char16_t buf[kFormatBufferChars];
    const int r = VFormatW(buf, kFormatBufferChars, fmt, args);
    if (r <= 0) {
        // A string that had no buffer stays without one.
        if (buffer_) buffer_[0] = 0;
        length_ = 0;
        return r;
    }
    const uint32_t need = CapacityFor(uint32_t(r));
    if (need > capacity_) Regrow(need, 0);
    std::memcpy(buffer_, buf, std::size_t(r) * 2);
    length_ = uint32_t(r);
    buffer_[length_] = 0;
    return r;
}

int String::Setf(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = VSetf(fmt, args);
    va_end(args);
    return r;
}

// ---------------------------------------------------------------- UnicodeString

void UnicodeString::SetANSI(const char* text, int length) {
    if (!text) {
        Assign(nullptr, 0);
        return;
    }
    const std::size_t bytes = length < 0 ? std::strlen(text) : std::size_t(length);
    const std::u16string wide = Utf8ToUtf16(std::string_view(text, bytes));
    // Passing the size spares a second measuring. The pointer is not null even for empty text, so
    // "" gives an empty string with a buffer, unlike null.
    Assign(wide.c_str(), int(wide.size()));
}

int UnicodeString::Compare(const char16_t* text) const {
    // Without text on one side the result is 1 or -1, and 0 when both lack it; null against ""
    // gives 0 - 1 = -1.
    if (!Text() || !text) return (Text() ? 1 : 0) - (text ? 1 : 0);
    return View().compare(std::u16string_view(text));
}

UnicodeString operator+(const char16_t* text, const UnicodeString& s) {
    // The copy has a buffer even when `s` has none; null or empty `text` leaves just that copy.
    UnicodeString r(s);
    r.Ins(text, 0);
    return r;
}

// ---------------------------------------------------------------- AnsiString

AnsiString::AnsiString(const char* text) {
    if (text) {
        text_ = text;
        null_ = false;
    }
}

AnsiString::AnsiString(const char* text, std::size_t length) {
    if (text) {
        text_.assign(text, length);
        null_ = false;
    }
}

AnsiString::AnsiString(const char16_t* text) {
    if (text) {
        text_ = Utf16ToUtf8(text);
        null_ = false;
    }
}

AnsiString::AnsiString(const PString& text) {
    if (!text.IsNull()) {
        text_ = Utf16ToUtf8(text.View());
        null_ = false;
    }
}

AnsiString& AnsiString::operator=(const char* text) {
    // Null also clears the text, because operator== compares the flag and the text: two null
    // strings must hold the same empty text to be equal.
    null_ = text == nullptr;
    if (text) text_ = text;
    else text_.clear();
    return *this;
}

}  // namespace Pyx
