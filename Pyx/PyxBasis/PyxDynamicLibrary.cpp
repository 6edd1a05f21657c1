/*
 * Wraps dlopen around one handle shared by Open, Import and Close. Open first closes the previous
 * library, so a failed call leaves nothing open, and it puts the reason in error_. Import answers
 * null while the handle is null.
 */
#include "Pyx/PyxBasis/PyxDynamicLibrary.h"

#include <dlfcn.h>

#include "Pyx/PyxBasis/PyxFileSystem.h"

namespace Pyx {

DynamicLibrary::~DynamicLibrary() { Close(); }

bool DynamicLibrary::Open(std::u16string_view path, bool bindNow, const void* reserved) {
    Close();
    error_.clear();
    if (reserved) {
        error_ = "unsupported search context";
        return false;
    }
    std::string native = OsPath(path);
    if (native.empty()) {
        error_ = "empty library path";
        return false;
    }
    // Clears any older error text, so that the dlerror call below reports this dlopen.
    dlerror();
    handle_ = dlopen(native.c_str(), (bindNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot open library";
        return false;
    }
    path_ = std::u16string(path);
    return true;
}

void* DynamicLibrary::Import(const char* name) const {
    if (!handle_ || !name)
        return nullptr;
    return dlsym(handle_, name);
}

void DynamicLibrary::Close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

}  // namespace Pyx
