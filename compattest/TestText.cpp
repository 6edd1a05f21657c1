/*
 * Writes text into a fixed, terminated buffer and drops what does not fit. Set and both format
 * functions end in Append, the one place that asks CutPoint how much to copy. It keeps length_ at
 * 1023 or less, so the room computed from it cannot wrap below zero.
 */
#include "compattest/TestText.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "Pyx/PyxBasis/PyxFormat.h"

namespace velmora::compat {

namespace {
// The longest prefix of `text` of at most `room` bytes that ends on a UTF-8 boundary.
std::size_t CutPoint(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text.size();
    // text[cut] is the first byte left out. While it is a continuation byte, the cut would split a
    // character, so it moves back: bytes C3 A0 with room 1 go from 1 to 0.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}
}  // namespace

void TestText::Clear() {
    std::memset(buffer_, 0, sizeof buffer_);
    length_ = 0;
}

void TestText::Set(std::string_view text) {
    Clear();
    Append(text);
}

void TestText::Append(std::string_view text) {
    std::size_t take = CutPoint(text, kCapacity - 1 - length_);
    std::memcpy(buffer_ + length_, text.data(), take);
    length_ += take;
    buffer_[length_] = '\0';
}

void TestText::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Pyx::VStrFormatA(format, args);
    va_end(args);
    Set(text);
}

void TestText::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Pyx::VStrFormatA(format, args);
    va_end(args);
    Append(text);
}

}  // namespace velmora::compat
