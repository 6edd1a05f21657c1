/*
 * Maps the Windows-style program names of command lines to files, with ProgramFile looking up the
 * name and ResolveProgram building the full path around it.
 */
#include "platform/Programs.h"

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PathText.h"

namespace velmora::platform {

// Case is ignored, but the result has the table's spelling: VELMORA.EXE gives velmora.
std::optional<std::string> ProgramFile(std::u16string_view name) {
    static const char* const kPrograms[] = {"velmora",  "velmoraLauncher", "Fixwright", "KVRPatch", "Kickstand",
                                            "KVRSend",  "Lumenhost",       "KVRDiag",   "webhelper"};
    std::u16string_view stem = name;
    if (stem.size() > 4 && Pyx::WCompareNoCase(stem.substr(stem.size() - 4), u".exe") == 0)
        stem.remove_suffix(4);
    for (const char* program : kPrograms) {
        std::u16string wide = Pyx::W(program);
        if (stem.size() == wide.size() && Pyx::WCompareNoCase(stem, wide) == 0) return std::string(program);
    }
    return std::nullopt;
}

// Only the last path component is looked up, so folders stay as written; an absolute path ignores
// baseFolder.
std::filesystem::path ResolveProgram(std::u16string_view program, const std::filesystem::path& baseFolder) {
    std::filesystem::path path = OsPath(program);
    if (auto file = ProgramFile(Pyx::W(path.filename().string()))) path.replace_filename(*file);
    if (path.is_relative()) path = baseFolder / path;
    return path.lexically_normal();
}

}  // namespace velmora::platform
