// Temporary file names: a new file, made exclusively with owner-only rights so
// that the name is this process's alone, in the temporary folder
// ($VELMORA_TEMP_DIR, else $TMPDIR, else /tmp).
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

bool File::Path::SetRandomTmpName(std::u16string_view prefix) {
    std::string folder;
    if (const char* v = std::getenv("VELMORA_TEMP_DIR"); v && *v)
        folder = v;
    else if (const char* t = std::getenv("TMPDIR"); t && *t)
        folder = t;
    else
        folder = "/tmp";
    // The prefix becomes part of a plain file name, never a folder.
    std::string name = folder + "/" + PercentEncode(Utf16ToUtf8(prefix), FileNameByte) + "XXXXXX.tmp";
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    text_ = Utf8ToUtf16(name);
    return true;
}

}  // namespace Pyx
