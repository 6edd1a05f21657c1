// Engine exceptions, raised by value and caught as the kind or as Exception.
//
// An Exception carries a message of at most 255 UTF-16 characters, a call-stack
// text ("No call stack available\r\n"), a flag (false for every exception the
// library raises) and the source file and line of the raising code. GetType
// names the kind: "Unknown" for Exception, "File" for FileEx. FileEx is what
// file operations raise for errors a caller cannot continue from.
//
// Raise with the helpers below, which fill in the raising site:
//   PYX_THROW_FILEEX(u"Can not seek in file %d to %I64d", handle, offset);
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Pyx {

class Exception {
public:
    static constexpr int kMessageCapacity = 256;    // characters, terminator included
    static constexpr int kCallStackCapacity = 4096;

    Exception(const char16_t* message, const char* file, int32_t line);
    Exception(const char* file, int32_t line);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    virtual ~Exception() = default;

    virtual const char16_t* GetType() const;
    virtual bool GetFlag() const;
    virtual const char16_t* GetCallStack() const;
    virtual const char16_t* GetMessage() const;

    int32_t GetLine() const { return line_; }
    const char* GetFile() const { return file_; }

    // Wide printf-style formatting (Windows rules) into the message; a result
    // longer than 255 characters is cut there.
    void Format(const char16_t* format, ...);
    void VFormat(const char16_t* format, va_list args);

private:
    void CopyFrom(const Exception& other);

    char16_t callStack_[kCallStackCapacity];
    char16_t message_[kMessageCapacity];
    bool flag_ = false;
    int32_t line_;
    const char* file_;
};

class FileEx : public Exception {
public:
    using Exception::Exception;
    const char16_t* GetType() const override;
};

// Builds a FileEx at the given site with a formatted message and raises it.
[[noreturn]] void ThrowFileEx(const char* file, int32_t line, const char16_t* format, ...);

}  // namespace Pyx

#define PYX_THROW_FILEEX(...) ::Pyx::ThrowFileEx(__FILE__, __LINE__, __VA_ARGS__)
