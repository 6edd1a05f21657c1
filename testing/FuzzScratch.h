// Shared pieces of fuzz targets that go through files (header only; fuzz targets do not
// link the test library): a private scratch folder made once per run and removed with the
// named files at exit, and a file system that skips syncing to disk (durability is not
// what is fuzzed, and the runs stay fast).
#pragma once

#include "TestSupportOnly.h"

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxFileSystem.h"

namespace velmora::testing {

// The folder `<TMPDIR or /tmp>/<prefix>XXXXXX`, made on first use; `files` (names inside it)
// and the folder are removed when the process exits.
inline const std::string& FuzzScratchFolder(const char* prefix, std::initializer_list<const char*> files) {
    static std::vector<std::string> names;
    static const std::string* folder = [&] {
        const char* tmp = std::getenv("TMPDIR");
        auto* made = new std::string(std::string(tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX");
        if (!::mkdtemp(made->data())) std::abort();
        for (const char* f : files) names.push_back(*made + "/" + f);
        std::atexit([] {
            for (const auto& n : names) ::unlink(n.c_str());
            ::rmdir(folder->c_str());
        });
        return made;
    }();
    return *folder;
}

class NoSyncFileSystem : public Pyx::FileSystem {
public:
    int Sync(int) override { return 0; }
};

}  // namespace velmora::testing
