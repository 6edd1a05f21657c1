// Stand-in for the access-list tool: records how it was started (StandinRecord.h)
// and carries out "<folder> /T /E /G <account>:<C|F>" as far as this system
// can: the folder (and with /T everything under it) becomes readable and
// writable for the owner's group. Nothing is ever opened to all users.
// Exit code 0, or 1 for a command line it does not understand or a folder it
// cannot change.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "StandinRecord.h"

namespace {

bool Grant(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return S_ISLNK(st.st_mode);
    mode_t mode = (st.st_mode & 07777) | S_IRGRP | S_IWGRP | (S_ISDIR(st.st_mode) ? S_IXGRP : 0);
    return ::chmod(p.c_str(), mode & ~static_cast<mode_t>(S_IWOTH)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    {
        std::ofstream out;
        RecordStart(argc, argv, out, true);
    }
    if (argc < 2) return 1;
    bool tree = false, grant = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "/T") == 0) tree = true;
        if (std::strcmp(argv[i], "/G") == 0 && i + 1 < argc) {
            std::string account = argv[++i];
            grant = account.size() > 2 && (account.ends_with(":C") || account.ends_with(":F"));
        }
    }
    if (!grant) return 1;
    std::filesystem::path folder = argv[1];
    bool ok = Grant(folder);
    std::error_code ec;
    if (tree && ok)
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec))
            ok = Grant(it->path()) && ok;
    return ok && !ec ? 0 : 1;
}
