// The one maker of new files with names no one else uses (temporary files, the
// atomic replacement's new content).
//
// CreateUniqueFile creates "<stem><16 random hex digits><suffix>" (`stem` holds the folder)
// exclusively, for reading and writing, never through a link, with `mode` less the umask,
// through the FileSystem seam. A name that exists already is never reused: creation is
// retried with a new random part. The descriptor (and `path`), or -1 with errno (EEXIST
// when no free name turned up).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Pyx {

constexpr std::size_t kUniqueNameDigits = 16;

int CreateUniqueFile(std::string_view stem, std::string_view suffix, unsigned mode, std::string& path);

}  // namespace Pyx
