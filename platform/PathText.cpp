/*
 * Byte-wise replacement suits UTF-8, since bytes of longer characters are 0x80 or above and cannot
 * equal a backslash; wide text goes through Pyx::OsPath.
 */
#include "platform/PathText.h"

#include <algorithm>
#include <string>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {

std::filesystem::path OsPath(std::string_view windowsPathUtf8) {
    std::string text(windowsPathUtf8);
    std::replace(text.begin(), text.end(), '\\', '/');
    return std::filesystem::path(text);
}

std::filesystem::path OsPath(std::u16string_view windowsPath) {
    return std::filesystem::path(Pyx::OsPath(windowsPath));
}

}  // namespace velmora::platform
