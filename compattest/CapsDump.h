// The report's "DirectX capabilities" text: what adapter 0's hardware device
// can do, read from the Direct3D probe's capabilities record and interface.
//
// Every numeric capability as a value line, every capability flag of the 31
// flag tables with "Yes" or "No", then which back-buffer, multisample,
// depth-stencil, render-target and texture formats the device accepts for
// full-screen use in 32-bit colour. A line is six blanks, the name, one blank
// and blanks up to column 53, then the value; lines end in "\r\n". Before the
// DirectX test has read the capabilities the text is "DirectX not init".
#pragma once

#include <string>

#include "compattest/Direct3DProbe.h"

namespace velmora::compat {

std::string DumpD3DCaps(const Direct3DProbe& probe);

}  // namespace velmora::compat
