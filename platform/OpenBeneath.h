// Opening a path one part at a time below an open folder, never through a link.
//
// OpenBeneath opens `relative` ('/'-separated parts) below the folder `dir`:
// every folder on the way is opened with O_DIRECTORY | O_NOFOLLOW, and the last
// part with `flags` | O_NOFOLLOW | O_CLOEXEC, so no link anywhere on the path is
// followed and no part may be empty, "." or ".." (EINVAL): whatever a name or
// a link says, what opens lies below `dir`. "" opens `dir` itself again (a new
// descriptor). -1 with errno set (ENOENT, ENOTDIR, ELOOP for a link...) when
// the path cannot be reached so.
// OpenNoFollow does the same for an absolute path from "/".
#pragma once

#include <string_view>

namespace velmora::platform {

int OpenBeneath(int dir, std::string_view relative, int flags);
int OpenNoFollow(std::string_view absolute, int flags);

}  // namespace velmora::platform
