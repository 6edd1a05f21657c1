/*
 * Finds the installed DirectX version, first by asking the diagnostic service and, if that does
 * not give a complete answer, by comparing the versions of system files with a table. Both ways
 * deliver a major, a minor and a letter, which DetectDirectXVersion packs into one comparable
 * number and a short text. Finding no version through the files is not an error: it gives the
 * number 0.
 */
#include "compattest/DirectXVersion.h"

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/DirectX/DxDiag.h"
#include "standins/DirectX/VersionInfo.h"

namespace velmora::compat {

namespace {

// Packs four 16-bit parts so that plain integer comparison orders versions: V(4, 9, 0, 134) is
// 0x0004000900000086. A part above 65535 would spill into its neighbour.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return (a << 48) | (b << 32) | (c << 16) | d; }

// One row of the file table: the file, the lowest version (for a first part of
// 4), the lowest for a first part of 5 (0: any first part), and the result.
struct FileRow {
    const char* file;
    uint64_t atLeast4;
    uint64_t atLeast5;
    uint32_t major, minor;
    char letter;
    bool anyVersion = false;
};

const FileRow kRows[] = {
    {"ddraw.dll", V(4, 2, 0, 95), 0, 1, 0, ' '},
    {"ddraw.dll", V(4, 3, 0, 1096), 0, 2, 0, ' '},
    {"ddraw.dll", V(4, 4, 0, 68), 0, 3, 0, ' '},
    {"d3drg8x.dll", V(4, 4, 0, 70), 0, 3, 0, 'a'},
    {"ddraw.dll", V(4, 5, 0, 155), 0, 5, 0, ' '},
    {"ddraw.dll", V(4, 6, 0, 318), 0, 6, 0, ' '},
    {"ddraw.dll", V(4, 6, 0, 436), 0, 6, 1, ' '},
    {"dplayx.dll", V(4, 6, 3, 518), 0, 6, 1, 'a'},
    {"ddraw.dll", V(4, 7, 0, 700), 0, 7, 0, ' '},
    {"dinput.dll", V(4, 7, 0, 716), 0, 7, 0, 'a'},
    {"ddraw.dll", V(4, 8, 0, 400), V(5, 1, 2258, 400), 8, 0, ' '},
    {"d3d8.dll", V(4, 8, 1, 881), V(5, 1, 2600, 881), 8, 1, ' '},
    {"d3d8.dll", V(4, 8, 1, 901), V(5, 1, 2600, 901), 8, 1, 'a'},
    {"mpg2splt.ax", V(6, 3, 1, 885), 0, 8, 1, 'b'},
    {"dpnet.dll", V(4, 9, 0, 134), V(5, 2, 3677, 134), 8, 2, ' '},
    {"d3d9.dll", 0, 0, 9, 0, ' ', true},
};

bool Holds(const FileRow& row, uint64_t version) {
    if (row.anyVersion) return true;
    // With no second limit the whole number is compared, so a first part of 5 or more also passes
    // a limit that starts with 4. Rows with both limits accept just the first parts 4 and 5, each
    // against its own limit.
    if (row.atLeast5 == 0) return version >= row.atLeast4;
    uint64_t first = version >> 48;
    return (first == 4 && version >= row.atLeast4) || (first == 5 && version >= row.atLeast5);
}

}  // namespace

// The outputs are written only on success; on any failure they keep the caller's values.
dx::HRESULT ReadFileVersion(const dx::DxMachine& machine, const char* path, uint32_t* high, uint32_t* low) {
    if (!path || !high || !low) return dx::E_INVALIDARG;
    if (dx::GetFileVersionInfoSize(machine, path) == 0) return dx::E_FAIL;
    auto info = dx::GetFileVersionInfo(machine, path);
    if (!info) return dx::E_FAIL;
    *high = info->versionMS;
    *low = info->versionLS;
    return dx::S_OK;
}

// Goes through the whole table without stopping at a match. If no row holds, or the system folder
// is unusable, the result is 0.0 with a blank letter and still S_OK. Each output may be null.
dx::HRESULT GuessVersionFromFiles(const dx::DxMachine& machine, uint32_t* major, uint32_t* minor, char* letter) {
    uint32_t foundMajor = 0, foundMinor = 0;
    char foundLetter = ' ';
    std::string folder;
    if (dx::GetSystemDirectory(machine, folder) && folder.size() <= 260) {
        for (const FileRow& row : kRows) {
            std::string path = folder + "\\" + row.file;
            uint32_t high = 0, low = 0;
            // A file that is absent or has no version information skips its row and leaves earlier
            // matches standing.
            if (ReadFileVersion(machine, path.c_str(), &high, &low) != dx::S_OK) continue;
            if (!Holds(row, (static_cast<uint64_t>(high) << 32) | low)) continue;
            foundMajor = row.major;
            foundMinor = row.minor;
            foundLetter = row.letter;
        }
    }
    if (major) *major = foundMajor;
    if (minor) *minor = foundMinor;
    if (letter) *letter = foundLetter;
    return dx::S_OK;
}

// Succeeds only when all three properties are present with the expected type. Outputs are written
// as they are found, so a failure can leave some of them changed.
dx::HRESULT ReadDxDiagVersion(const std::shared_ptr<const dx::DxMachine>& machine, uint32_t* major, uint32_t* minor,
                              char* letter) {
    auto provider = dx::DxDiagProvider::Create(machine);
    if (!provider || provider->Initialize(16, 111, false) != dx::S_OK) return dx::E_FAIL;
    auto root = provider->GetRootContainer();
    auto info = root ? root->GetChildContainer("DxDiag_SystemInfo") : nullptr;
    if (!info) return dx::E_FAIL;
    int counted = 0;
    dx::DxProperty p;
    if (info->GetProp("dwDirectXVersionMajor", p) == dx::S_OK && p.type == dx::VarType::UI4) {
        if (major) *major = p.number;
        ++counted;
    }
    if (info->GetProp("dwDirectXVersionMinor", p) == dx::S_OK && p.type == dx::VarType::UI4) {
        if (minor) *minor = p.number;
        ++counted;
    }
    if (info->GetProp("szDirectXVersionLetter", p) == dx::S_OK && p.type == dx::VarType::Bstr) {
        // Converted into a 10-byte buffer; its first character counts.
        if (letter) *letter = p.text.empty() ? '\0' : p.text[0];
        ++counted;
    }
    return counted == 3 ? dx::S_OK : dx::E_FAIL;
}

dx::HRESULT DetectDirectXVersion(const std::shared_ptr<const dx::DxMachine>& machine, uint32_t* number, char* text,
                                 std::size_t size) {
    // Cleared before anything can fail, so a caller that ignores the result sees 0 and an empty
    // text.
    if (number) *number = 0;
    if (text && size > 0) text[0] = '\0';
    uint32_t major = 0, minor = 0;
    char letter = ' ';
    if (ReadDxDiagVersion(machine, &major, &minor, &letter) != dx::S_OK) {
        // Drops whatever an incomplete diagnostic answer left behind, so it cannot mix with the
        // file result.
        major = 0, minor = 0, letter = ' ';
        if (!machine || GuessVersionFromFiles(*machine, &major, &minor, &letter) != dx::S_OK) return dx::E_FAIL;
    }
    letter = Pyx::AsciiLower(letter);
    // Versions are 8-bit fields of the number.
    uint32_t value = ((major & 0xFFFF) << 16) | ((minor & 0xFF) << 8);
    bool hasLetter = letter >= 'a' && letter <= 'z';
    // The letter counts from 1 in the low byte, so 9.0 is 0x90000 and 9.0c is 0x90003, which keeps
    // lettered releases above the plain one.
    if (hasLetter) value += static_cast<uint32_t>(letter - 'a' + 1);
    if (number) *number = value;
    if (text && size > 0) {
        bool printable = letter > 0x20 && letter < 0x7F;  // a blank or control letter counts as none
        std::string t = printable
                            ? Pyx::StrFormatA("%d.%d%c", static_cast<int>(major), static_cast<int>(minor), letter)
                            : Pyx::StrFormatA("%d.%d", static_cast<int>(major), static_cast<int>(minor));
        // The text is cut to fit with its terminator: a buffer of 4 gets "9.0" from "9.0c". The
        // size check above keeps size - 1 from wrapping round.
        std::size_t n = std::min(t.size(), size - 1);
        t.copy(text, n);
        text[n] = '\0';
        text[size - 1] = '\0';
    }
    return dx::S_OK;
}

}  // namespace velmora::compat
