/*
 * Starts a program for a file or a web address and hands back the running Process, or a failed
 * Status. ShellOpen runs an executable regular file itself; every other file, and each accepted
 * web address, goes as the single argument to the program that FindOpener picks from PATH. Both
 * check their input first, so a bad one is reported before the opener is looked for.
 */
#include "platform/ShellOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// The desktop's opener in the first absolute folder of PATH that holds it.
std::optional<fs::path> FindOpener() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const fs::path folder(std::string(folders.substr(0, colon)));
        // After the last folder the rest becomes empty, which ends the loop: "/usr/bin:/bin" gives
        // /usr/bin, then /bin.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.is_absolute()) continue;  // never a program from the current folder
        const fs::path candidate = folder / "xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

Result<Process> ShellOpen(const fs::path& file) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) return Status::Error(ec.value(), "cannot open " + file.string());
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0) return Status::FromErrno("cannot open " + file.string());
    // Execute permission on a folder means it may be entered, so without the S_ISREG test a folder
    // would be started as a program.
    if (S_ISREG(st.st_mode) && ::access(absolute.c_str(), X_OK) == 0) return Process::Start(absolute, {});
    std::optional<fs::path> opener = FindOpener();
    if (!opener) return Status::Error(ENOENT, "no program opens " + file.string());
    return Process::Start(*opener, {absolute.string()});
}

Result<Process> ShellOpenWebAddress(std::string_view address) {
    const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
    if (!web || address.find_first_of(" \t\r\n") != std::string_view::npos)
        return Status::Error(EINVAL, "not a web address: " + std::string(address));
    std::optional<fs::path> opener = FindOpener();
    if (!opener) return Status::Error(ENOENT, "no program opens " + std::string(address));
    return Process::Start(*opener, {std::string(address)});
}

}  // namespace velmora::platform
