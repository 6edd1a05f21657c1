// Which DirectX runtime the machine has: asked from the diagnostic service
// first, else inferred from the file versions of a fixed list of system
// libraries (the last row that holds wins). The number is
// (major << 16) | (minor << 8) | letter index (a = 1 ... z = 26, 0 for none),
// so 9.0c is 0x90003; 0 means no DirectX. The text is "9.0" or "9.0c", cut to
// the caller's buffer and always terminated in its last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standins/DirectX/DxMachine.h"

namespace velmora::compat {

// 0 on success, E_FAIL when neither method answered. Either output may be null
// (or the size 0); on entry the number is set to 0 and the text to "".
dx::HRESULT DetectDirectXVersion(const std::shared_ptr<const dx::DxMachine>& machine, uint32_t* number, char* text,
                                 std::size_t size);
// 0 when all three values were read (values read are stored even when another failed).
dx::HRESULT ReadDxDiagVersion(const std::shared_ptr<const dx::DxMachine>& machine, uint32_t* major, uint32_t* minor,
                              char* letter);
// Always 0; 0.0 with a blank letter when no row held.
dx::HRESULT GuessVersionFromFiles(const dx::DxMachine& machine, uint32_t* major, uint32_t* minor, char* letter);
// The fixed file version's two halves (most significant first).
dx::HRESULT ReadFileVersion(const dx::DxMachine& machine, const char* path, uint32_t* high, uint32_t* low);

}  // namespace velmora::compat
