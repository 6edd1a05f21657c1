// Where the embedded web engine keeps what it stores. WebKitGTK puts a view's
// data (cookies, local storage, HSTS, media keys) and its cache under the
// user's data and cache folders, followed by the program's name, and GLib
// settles those two folders at its first look. Called before anything has
// looked (the toolkit not yet started), KeepWebEngineFoldersIn makes them
// `data` and `cache` (and, without XDG_RUNTIME_DIR, GLib's runtime folder,
// which falls back to the cache folder), so nothing is stored outside the
// launcher's own folders; the environment is left as it was, so the programs the launcher
// starts still see the user's folders. False, with the reason in `why`, when
// GLib is not in the program or had already settled them elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::launcher::view {

bool KeepWebEngineFoldersIn(const std::filesystem::path& data, const std::filesystem::path& cache, std::string& why);

}  // namespace velmora::launcher::view
