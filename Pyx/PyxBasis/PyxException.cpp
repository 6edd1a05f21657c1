/*
 * Keeps an exception's message, call-stack text and origin in arrays inside the object, so copying
 * one copies those bytes and allocates nothing. Constructors and formatting both bring the message
 * in through CopyText, which applies the length limit. ThrowFileEx builds a FileEx, formats into
 * it and throws it by value.
 */
#include "Pyx/PyxBasis/PyxException.h"

#include "Pyx/PyxBasis/PyxFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Pyx {

namespace {

const char16_t kNoCallStack[] = u"No call stack available\r\n";

// Copies at most cap - 1 characters and terminates; a cut never leaves half of
// a surrogate pair behind.
void CopyText(char16_t* out, int cap, const char16_t* text) {
    int n = 0;
    if (text) {
        while (n < cap - 1 && text[n] != 0) {
            out[n] = text[n];
            ++n;
        }
        // With cap 256 and 254 letters followed by a pair, the loop stops at n = 255 with the high
        // half in out[254]. The text goes on, so n drops to 254 and the terminator overwrites that
        // half.
        if (n == cap - 1 && text[n] != 0 && n > 0 && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
    }
    out[n] = 0;
}

}  // namespace

Exception::Exception(const char16_t* message, const char* file, int32_t line) : line_(line), file_(file) {
    static_assert(std::size(kNoCallStack) <= kCallStackCapacity);
    std::copy(std::begin(kNoCallStack), std::end(kNoCallStack), callStack_);
    CopyText(message_, kMessageCapacity, message);
}

// CopyText turns the null message into an empty one, which Format or VFormat can replace later.
Exception::Exception(const char* file, int32_t line) : Exception(nullptr, file, line) {}

Exception::Exception(const Exception& other) { CopyFrom(other); }

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void Exception::CopyFrom(const Exception& other) {
    std::memcpy(callStack_, other.callStack_, sizeof(callStack_));
    std::memcpy(message_, other.message_, sizeof(message_));
    flag_ = other.flag_;
    line_ = other.line_;
    file_ = other.file_;
}

const char16_t* Exception::GetType() const { return u"Unknown"; }

bool Exception::GetFlag() const { return flag_; }

const char16_t* Exception::GetCallStack() const { return callStack_; }

const char16_t* Exception::GetMessage() const { return message_; }

void Exception::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    VFormat(format, args);
    va_end(args);
}

void Exception::VFormat(const char16_t* format, va_list args) {
    va_list copy;
    // Formatting consumes a va_list, so it works on a copy and the caller's list stays unread.
    va_copy(copy, args);
    const std::u16string text = VStrFormatW(format ? format : u"", copy);
    va_end(copy);
    CopyText(message_, kMessageCapacity, text.c_str());
}

const char16_t* FileEx::GetType() const { return u"File"; }

void ThrowFileEx(const char* file, int32_t line, const char16_t* format, ...) {
    FileEx ex(file, line);
    va_list args;
    va_start(args, format);
    ex.VFormat(format, args);
    va_end(args);
    throw ex;
}

}  // namespace Pyx
