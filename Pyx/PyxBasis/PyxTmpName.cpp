// Temporary file names: a new file, made exclusively with owner-only rights so
// that the name is this process's alone, in the temporary folder
// ($VELMORA_TEMP_DIR, else $TMPDIR, else /tmp).
#include <string>

#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxRuntimeFolder.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"

namespace Pyx {

bool File::Path::SetRandomTmpName(std::u16string_view prefix) {
    const std::string folder = TempFolderFromEnvironment();
    // The prefix becomes part of a plain file name, never a folder.
    std::string name;
    const int fd = CreateUniqueFile(folder + "/" + PercentEncode(Utf16ToUtf8(prefix), FileNameByte), ".tmp", 0600, name);
    if (fd < 0) return false;
    FileSystem::Get().Close(fd);
    text_ = Utf8ToUtf16(name);
    return true;
}

}  // namespace Pyx
