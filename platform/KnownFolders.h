// Known folders: where the programs find the places they asked
// the Windows shell for.
//
//   folder         environment override            default
//   Application    VELMORA_APP_DIR                 folder of the running program (/proc/self/exe)
//   UserAppData    VELMORA_APPDATA_DIR             $XDG_DATA_HOME, else ~/.local/share
//   CommonAppData  VELMORA_COMMON_APPDATA_DIR      /var/lib
//   Documents      VELMORA_DOCUMENTS_DIR           $XDG_DOCUMENTS_DIR, else ~/Documents
//   Temp           VELMORA_TEMP_DIR                $TMPDIR, else /tmp
//   RegistryStore  VELMORA_REGISTRY_DIR            <UserAppData>/Velmora/Registry
//   Runtime        VELMORA_RUNTIME_DIR             $XDG_RUNTIME_DIR/velmora, else <Temp>/velmora-<uid>
//                                                  (see below)
//
// Each override is read at every call, so a test that sets the variables runs
// in its own tree. An empty variable counts as unset; a relative one is an
// error (a relative folder would follow the current folder). Paths come back
// without a trailing separator and are not created, except by the two helpers
// below. The runtime folder holds per-user lock files and sockets; it must be
// private to the user (PrivateFolder checks and creates it that way).
//
// Without $XDG_RUNTIME_DIR the runtime folder lies in the shared temporary
// folder, where another local user could create <Temp>/velmora-<uid> first.
// So that default is chosen (and created owner-only) only when it is, or can
// be made, a real folder of this user closed to everyone else; otherwise the
// user's processes share a fresh private folder (<Temp>/velmora-<uid>-XXXXXX,
// made with mkdtemp) whose path they record in <UserAppData>/Velmora/
// "runtime-folder" under a lock, and a recorded folder that is gone or no
// longer private is replaced by a new one.
#pragma once

#include <filesystem>

#include "platform/Status.h"

namespace velmora::platform {

enum class KnownFolder { Application, UserAppData, CommonAppData, Documents, Temp, RegistryStore, Runtime };

// The environment variable that redirects `folder`.
const char* KnownFolderVariable(KnownFolder folder);

Result<std::filesystem::path> GetKnownFolder(KnownFolder folder);

// Creates `folder` (and its parents) when missing with owner-only rights (0700)
// and checks that it is a real folder (not a symbolic link), owned by this user
// and closed to group and others. Fails otherwise, so nobody else can place
// or read our lock files and sockets.
Status PrivateFolder(const std::filesystem::path& folder);

// GetKnownFolder(Runtime) / sub, made private with PrivateFolder.
Result<std::filesystem::path> PrivateRuntimeFolder(const std::filesystem::path& sub);

}  // namespace velmora::platform
