/*
 * Answers system-folder and file-version queries from a DxMachine record instead of the disk. Both
 * version reads go through the same lookup by lower-case file name, and the size is computed from
 * the record found there.
 */
#include "standins/DirectX/VersionInfo.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::dx {

bool GetSystemDirectory(const DxMachine& machine, std::string& folder) {
    if (machine.systemFolder.empty()) return false;
    folder = machine.systemFolder;
    return true;
}

// Without a separator the whole path is the name, so "D3D8.DLL" and "C:\X\D3D8.DLL" both give
// "d3d8.dll".
std::string SystemFileName(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/");
    return Pyx::AsciiLower(cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1));
}

std::optional<DxFileInfo> GetFileVersionInfo(const DxMachine& machine, const std::string& path) {
    auto it = machine.files.find(SystemFileName(path));
    if (it == machine.files.end() || !it->second.hasVersion) return std::nullopt;
    return it->second;
}

uint32_t GetFileVersionInfoSize(const DxMachine& machine, const std::string& path) {
    auto info = GetFileVersionInfo(machine, path);
    if (!info) return 0;
    uint32_t size = 92;  // the fixed block and its header
    // A 4-byte name with a 6-byte value adds 18, making 110 in all.
    for (const auto& [name, value] : info->strings) size += static_cast<uint32_t>(name.size() + value.size() + 8);
    return size;
}

}  // namespace velmora::dx
