// Text between the launcher's UTF-16 strings and wxWidgets.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::launcher::view {

inline wxString Wx(std::u16string_view text) { return wxString::FromUTF8(Pyx::N(text)); }
inline std::u16string U16(const wxString& text) { return Pyx::W(std::string(text.utf8_str())); }

}  // namespace velmora::launcher::view
