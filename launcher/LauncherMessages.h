// The launcher's window messages by their names in the launcher (msg::Status,
// msg::StartUpdate...): the list itself is platform/LauncherMessages.h, which
// the patch applier shares.
#pragma once

#include "platform/LauncherMessages.h"

namespace velmora::launcher {
namespace msg = platform::launcher_msg;
}  // namespace velmora::launcher
