// Substrings, joins and replacement on interned strings. Every result is a new
// interned text; nodes are never written to.
#include "Pyx/PyxBasis/PyxPString.h"

#include <algorithm>
#include <string>

namespace Pyx {

namespace {

// Characters [start, start + count) of a handle's text, clamped to the text.
PString Slice(const PString& s, uint64_t start, uint64_t count) {
    const uint64_t length = s.Length();
    // Clamping start first keeps length - start from wrapping below zero. For "abcdef" with start
    // 4 and count 9, count becomes min(9, 2) = 2 and the result is "ef".
    start = std::min(start, length);
    count = std::min(count, length - start);
    return PString(s.Text() + start, static_cast<uint32_t>(count));
}

}  // namespace

PString PString::Mid(uint32_t start, uint32_t count) const {
    // A start at or past the end gives the null handle, while a zero count inside the text gives
    // the empty text.
    if (start >= Length()) return PString();
    return Slice(*this, start, count);
}

PString PString::Left(uint32_t n) const { return n >= Length() ? *this : Slice(*this, 0, n); }

PString PString::DropLeft(int n) const {
    // This test must precede the cast: -2 as uint32_t is 4294967294 and would drop the whole text.
    if (n <= 0) return *this;
    if (uint32_t(n) >= Length()) return PString(u"");
    return Slice(*this, uint32_t(n), Length() - uint32_t(n));
}

PString PString::DropRight(int n) const {
    if (n <= 0) return *this;
    if (uint32_t(n) >= Length()) return PString(u"");
    return Slice(*this, 0, Length() - uint32_t(n));
}

PString PString::TrimLeft() const {
    if (IsNull()) return *this;
    uint32_t first = 0;
    while (first < Length() && Text()[first] == u' ') ++first;
    // For "   " the loop ends with first = 3 and a count of 0, so the result is empty, not null.
    return first == 0 ? *this : Slice(*this, first, Length() - first);
}

PString PString::TrimRight() const {
    if (IsNull()) return *this;
    uint32_t end = Length();
    while (end > 0 && Text()[end - 1] == u' ') --end;
    return end == Length() ? *this : Slice(*this, 0, end);
}

PString PString::Trim() const { return TrimLeft().TrimRight(); }

PString& PString::Truncate(uint32_t n) {
    if (n < Length()) *this = Slice(*this, 0, n);
    return *this;
}

PString& PString::KeepRight(uint32_t n) {
    // The guard keeps Length() - n from wrapping; "abcdef" with n = 2 is cut from offset 4.
    if (n < Length()) *this = Slice(*this, Length() - n, n);
    return *this;
}

PString PString::Replace(const PString& from, const PString& to, bool caseSensitive) const {
    // Searching the source from just after each hit finds what searching the
    // growing result from just after each inserted replacement would.
    if (from.Length() == 0 || IsNull()) return *this;
    std::u16string result;
    int position = 0;
    for (;;) {
        const int hit = caseSensitive ? Find(from.Text(), position) : FindIgnoreCase(from.Text(), position);
        if (hit < 0) break;
        result.append(Text() + position, Text() + hit);
        result.append(to.View());
        // Since from is not empty, position grows with each hit and the loop ends; "aa" in "aaaa"
        // is hit at 0 and 2, not at 1.
        position = hit + int(from.Length());
    }
    // A hit leaves position at 1 or more, so 0 means nothing was found and the same handle serves.
    if (position == 0) return *this;
    result.append(Text() + position, Text() + Length());
    return PString(result.data(), uint32_t(result.size()));
}

PString& PString::operator+=(const char16_t* text) {
    // Assigning lets null plus empty text become empty, and null plus null stay null.
    if (IsNull()) return *this = text;
    return Ins(text, Length());
}

PString& PString::operator+=(const PString& other) {
    if (IsNull()) return *this = other;
    return Ins(other.Text(), Length());
}

PString operator+(const PString& a, const PString& b) {
    PString joined(a);
    joined += b;
    return joined;
}

PString operator+(const PString& a, const char16_t* b) {
    PString joined(a);
    joined += b;
    return joined;
}

PString operator+(const char16_t* a, const PString& b) {
    // Building from a alone keeps an empty a distinct from a null one.
    if (b.IsNull()) return PString(a);
    PString joined(b);
    joined.Ins(a, 0);
    return joined;
}

}  // namespace Pyx
