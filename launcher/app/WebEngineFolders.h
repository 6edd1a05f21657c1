// Where the embedded web engine keeps what it stores. WebKitGTK puts a view's
// data (cookies, local storage, HSTS, media keys) and its cache under the
// user's data and cache folders, followed by the program's name, and GLib
// settles those two folders at its first look. Called before anything has
// looked (the toolkit not yet started), KeepWebEngineFoldersIn makes them
// `data` and `cache`, so the engine stores nothing outside the launcher's own
// folders; the environment is left as it was, so the programs the launcher
// starts still see the user's folders. The engine's own processes keep their
// runtime files (dconf's among them) in $XDG_RUNTIME_DIR, and without one in
// the cache folder under the user's home: without one, `runtime` (the
// system's runtime folder, KnownFolders.h, which every program of the system
// already uses then) becomes $XDG_RUNTIME_DIR for the launcher and what it
// starts. False, with the reason in `why`, when GLib is not in the program or
// had already settled the folders elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::launcher::view {

bool KeepWebEngineFoldersIn(const std::filesystem::path& data, const std::filesystem::path& cache,
                            const std::filesystem::path& runtime, std::string& why);

}  // namespace velmora::launcher::view
