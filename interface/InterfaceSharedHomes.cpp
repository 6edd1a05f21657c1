/*
 * Brings the different spellings of a home code to one by decoding and encoding it again, then
 * looks in the home-share folder for a file named after it.
 */
#include "interface/InterfaceSharedHomes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PathText.h"
#include "standins/KVRCore/KVRShareCode.h"

namespace velmora::ui {

std::string WrittenHomeCode(const std::string& code) {
    uint64_t serial = 0;
    const std::u16string typed = Pyx::Utf8ToUtf16(code);
    // A serial beyond 32 bits is returned as typed: the cast below would cut it down to another
    // home's code.
    if (!KVRShareCode::DecodeHomeCode(typed, serial) || serial > UINT32_MAX) return code;
    return Pyx::Utf16ToUtf8(KVRShareCode::MakeHomeCode(static_cast<uint32_t>(serial)));
}

std::string SharedHomeFileName(const std::string& code) { return WrittenHomeCode(code) + ".home"; }

std::optional<Pyx::PString> KeptSharedHome(const std::string& code) {
    const std::string folder = Pyx::Utf16ToUtf8(KVRTask::GetFolder(FolderHomeShares).View());
    const std::string written = WrittenHomeCode(code);
    // The first name found wins, so the current form stands before the "Shared" ones.
    std::vector<std::string> names = {SharedHomeFileName(code), "Shared" + written + ".home"};
    uint64_t serial = 0;
    if (KVRShareCode::DecodeHomeCode(Pyx::Utf8ToUtf16(code), serial)) names.push_back("Shared" + std::to_string(serial) + ".home");
    for (const std::string& name : names) {
        const Pyx::PString path{std::u16string_view(Pyx::Utf8ToUtf16(folder + name))};
        std::error_code error;
        // With the error code passed, a failed lookup counts as no file instead of throwing.
        if (std::filesystem::is_regular_file(velmora::platform::OsPath(path.View()), error)) return path;
    }
    return std::nullopt;
}

}  // namespace velmora::ui
