// File-version reads of a DxMachine's system files: the system folder, the
// size of a file's version information and the information itself (the fixed
// file version, the first language and code page, and the version strings of
// that language by name). Paths are the system folder, a backslash and the
// file name, as the callers build them; the file name decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "standins/DirectX/DxMachine.h"

namespace velmora::dx {

// The machine's system folder; false when it has none.
bool GetSystemDirectory(const DxMachine& machine, std::string& folder);

// The bytes a version-information read needs; 0 when the file has none.
uint32_t GetFileVersionInfoSize(const DxMachine& machine, const std::string& path);
// The file's version information; nullopt when it has none.
std::optional<DxFileInfo> GetFileVersionInfo(const DxMachine& machine, const std::string& path);

// The last path component after '\' or '/', lower-cased.
std::string SystemFileName(const std::string& path);

}  // namespace velmora::dx
