// Copying, moving and deleting single files, in place of the system's file
// functions that scripts and the hand-over of link files call.
//
// CopyFile copies a regular file's bytes and permission bits. The copy is
// written to a new temporary file in the destination's folder, flushed to disk
// and renamed into place, so a reader of the destination sees the old file or
// the whole new one, never a part; with failIfExists an existing destination
// is an error (EEXIST) and is never replaced, also when it appears meanwhile.
// The temporary file is Pyx::AtomicFile's, so the temporaries that killed
// copiers left beside the destination go with the next copy to it.
// `beforeReplace`, when given, runs once the copy is on disk and before it is
// renamed into place; a failure it returns stops the copy (the destination
// stays as it was).
// A source that is not a regular file (a folder, a pipe) is refused, and so is
// a destination that is a folder.
//
// MoveFile renames a file or folder; an existing destination is an error
// (EEXIST) and is never replaced. Between file systems a regular file is
// copied (as above) and the source then deleted.
//
// DeleteFile removes a file (not a folder). PathExists tells whether anything
// exists at the path. Failures come back as Status with the errno code.
//
// FolderTakesNewFile answers whether the user may add files to `folder`: a
// file without a name is made there (where the file system has none, a file
// with a name no one else uses, removed again).
#pragma once

#include <filesystem>
#include <functional>

#include "platform/Status.h"

namespace velmora::platform {

Status CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists);
Status CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists,
                const std::function<Status()>& beforeReplace);
Status MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);
Status DeleteFile(const std::filesystem::path& file);
bool PathExists(const std::filesystem::path& path);
bool FolderTakesNewFile(const std::filesystem::path& folder);

}  // namespace velmora::platform
