// TestText: the 1024-byte summary or detail buffer a test writes into.
//
// It starts zero-filled and never holds more than 1023 characters: Set, Append
// and Format cut a longer text at the limit (formatting goes through the one
// formatter of the code base, Pyx::FormatA, with the platform's printf rules
// and no dependence on the process locale). A cut never splits a UTF-8
// sequence. Nothing a test writes can run past the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::compat {

class TestText {
public:
    static constexpr std::size_t kCapacity = 1024;  // bytes, with the terminator

    TestText() = default;

    void Clear();
    void Set(std::string_view text);
    void Append(std::string_view text);
    // printf-style with the code base's rules; the result is cut to fit.
    void Format(const char* format, ...);
    void AppendFormat(const char* format, ...);

    const char* c_str() const { return buffer_; }
    std::string_view view() const { return std::string_view(buffer_, length_); }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

private:
    char buffer_[kCapacity] = {};
    std::size_t length_ = 0;
};

}  // namespace velmora::compat
