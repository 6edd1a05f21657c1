// A shared library opened at run time (dlopen). A path may be written with
// backslashes; they become slashes at the OS boundary. A name without a folder
// is looked up the way the dynamic loader looks up libraries.
//
// Open's flag asks for every symbol to be bound at once (true) or when first
// used (false). Import answers the address of an exported function or data
// item, or null. Close unloads the library; the destructor closes it too.
#pragma once

#include <string>
#include <string_view>

namespace Pyx {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens the library, closing one that was open. The last argument is kept
    // for callers that pass a search context; it must be null. False when the
    // library cannot be loaded (GetError tells why).
    bool Open(std::u16string_view path, bool bindNow = true, const void* reserved = nullptr);
    void* Import(const char* name) const;
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    const std::u16string& GetPath() const { return path_; }
    const std::string& GetError() const { return error_; }

private:
    void* handle_ = nullptr;
    std::u16string path_;
    std::string error_;
};

}  // namespace Pyx
