// The user's private folder for runtime objects (lock files, sockets) when the
// session names none.
//
// Without $XDG_RUNTIME_DIR such a folder lies in the shared temporary folder,
// where another local user could create the usual name <temp>/velmora-<uid>
// first (or leave a link or a file there). So the usual name is used only when
// it is, or can be made, a real folder of this user closed to everyone else
// (made 0700); otherwise the user's processes share a fresh private folder
// (<temp>/velmora-<uid>-XXXXXX, made with mkdtemp) whose path they record in
// <user data>/Velmora/"runtime-folder" (an owner-only file replaced atomically,
// under an exclusive lock on ".runtime-folder.lock" beside it), and a recorded
// folder that is gone or no longer private is replaced by a new one.
//
// CheckPrivateFolder gives 0 when `folder` is a real folder (not a link), owned
// by this user and closed to group and others; else why not as an errno value
// (ENOTDIR, EPERM, or the examination's own error).
//
// TempFolderFromEnvironment: $VELMORA_TEMP_DIR, else $TMPDIR, else "/tmp".
// UserDataFromEnvironment: $VELMORA_APPDATA_DIR, else $XDG_DATA_HOME, else
// $HOME/.local/share (the password database's home when $HOME is unset); empty
// when none of them gives an absolute path.
#pragma once

#include <string>

namespace Pyx {

int CheckPrivateFolder(const std::string& folder);

struct RuntimeFolderResult {
    std::string folder;  // empty on failure
    int code = 0;        // errno value of the failure
    std::string error;   // what failed
};

RuntimeFolderResult SharedTempRuntimeFolder(const std::string& temp, const std::string& userData);

std::string TempFolderFromEnvironment();
std::string UserDataFromEnvironment();

}  // namespace Pyx
