#include "platform/Credentials.h"

#include <cstdlib>
#include <cstring>
#include <string.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {

std::optional<std::u16string> TakeEnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::u16string text = Pyx::Utf8ToUtf16(value);
    // The environment's bytes outlive the variable (the initial block is never freed).
    ::explicit_bzero(const_cast<char*>(value), std::strlen(value));
    ::unsetenv(name);
    return text;
}

void WipeText(std::u16string& text) {
    ::explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace velmora::platform
