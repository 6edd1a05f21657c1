#include "platform/Credentials.h"

#include <cstdlib>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {

std::optional<std::u16string> TakeEnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::u16string text = Pyx::Utf8ToUtf16(value);
    ::unsetenv(name);
    return text;
}

}  // namespace velmora::platform
