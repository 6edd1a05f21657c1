// The program's own cursor resources: the static cursors by resource id
// (123-141, 153, 154) and the animated cursors of resource type "ANICURSORS"
// (150 and 151), as the input manager loads them.
//
// LoadCursor answers the same handle for the same id every time, and 0 for an
// id the program has no cursor for. FindAnimatedCursor answers the bytes of an
// animated cursor file, or nothing. Tests may replace or remove an animated
// cursor resource (Override...) and put the program's back (Restore...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Cursors.h"

namespace KVRCursorResources {

velmora::platform::CursorHandle LoadCursor(void* instance, uint32_t id);
std::optional<std::string> FindAnimatedCursor(uint32_t id);

void OverrideAnimatedCursor(uint32_t id, std::optional<std::string> bytes);
void RestoreAnimatedCursors();

}  // namespace KVRCursorResources
