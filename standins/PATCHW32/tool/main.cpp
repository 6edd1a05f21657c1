// Makes a patch file from two folders: files only in the new folder are added,
// changed files become deltas against the old ones, files only in the old
// folder are deleted.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PatchFormat.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"

namespace {

// Appends to files and answers false on the first file or folder it cannot read; entries gathered
// before that stay in the list.
bool ReadFolder(const std::filesystem::path& root, std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec)) {
        // Folders are not recorded themselves, so an empty folder does not show in the lists that
        // MakePatch compares.
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", it->path().c_str());
            return false;
        }
        // Names are relative to the root and use forward slashes, so a file at the same place in
        // both folders gets the same name in both lists.
        files.emplace_back(it->path().lexically_relative(root).generic_string(),
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
    if (ec) std::fprintf(stderr, "cannot list %s: %s\n", root.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <old folder> <new folder> <patch file>\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> old, now;
    if (!ReadFolder(argv[1], old) || !ReadFolder(argv[2], now)) return 1;
    std::string patch = velmora::patchlib::MakePatch(old, now);
    std::string error;
    // The patch is complete in memory before the target is touched. Exit code 1 means a read or
    // write failed, 2 a wrong argument count.
    if (!Pyx::AtomicFile::Replace(argv[3], patch, Pyx::AtomicFile::Rights::KeepTarget, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[3], patch.size());
    return 0;
}
