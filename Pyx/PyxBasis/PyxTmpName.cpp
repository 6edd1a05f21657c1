// Temporary file names: a new file, made exclusively with owner-only rights so
// that the name is this process's alone, in the temporary folder
// ($VELMORA_TEMP_DIR, else $TMPDIR, else /tmp).
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxRuntimeFolder.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

bool File::Path::SetRandomTmpName(std::u16string_view prefix) {
    const std::string folder = TempFolderFromEnvironment();
    // The prefix becomes part of a plain file name, never a folder.
    std::string name = folder + "/" + PercentEncode(Utf16ToUtf8(prefix), FileNameByte) + "XXXXXX.tmp";
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    text_ = Utf8ToUtf16(name);
    return true;
}

}  // namespace Pyx
