// Test fixture: every known folder of platform/KnownFolders.h redirected into
// a fresh temporary tree for the lifetime of the object (application,
// appdata, common, documents, temp, registry and runtime below one TempDir),
// so a test never touches the user's folders. The folders are created; the
// runtime folder owner-only as the platform requires. Child processes started
// meanwhile inherit the redirection through the environment.
#pragma once

#include "TestSupportOnly.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace velmora::testing {

class ScopedFolders {
public:
    ScopedFolders();
    ~ScopedFolders();
    ScopedFolders(const ScopedFolders&) = delete;
    ScopedFolders& operator=(const ScopedFolders&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path app() const { return root() / "app"; }
    std::filesystem::path appData() const { return root() / "appdata"; }
    std::filesystem::path commonAppData() const { return root() / "common"; }
    std::filesystem::path documents() const { return root() / "documents"; }
    std::filesystem::path temp() const { return root() / "temp"; }
    std::filesystem::path registry() const { return root() / "registry"; }
    std::filesystem::path runtime() const { return root() / "run"; }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace velmora::testing
