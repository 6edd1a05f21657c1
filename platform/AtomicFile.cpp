#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

Status ReplaceFile(const fs::path& file, std::string_view bytes) {
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string tmpl = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return Status::FromErrno("cannot create a temporary file in " + folder.string());
    Status status;
    if (!WriteAll(fd, bytes)) status = Status::FromErrno("cannot write " + tmpl);
    else if (::fsync(fd) != 0) status = Status::FromErrno("cannot flush " + tmpl);
    if (::close(fd) != 0 && status.ok()) status = Status::FromErrno("cannot close " + tmpl);
    if (status.ok() && ::rename(tmpl.c_str(), file.c_str()) != 0)
        status = Status::FromErrno("cannot replace " + file.string());
    if (!status.ok()) {
        ::unlink(tmpl.c_str());
        return status;
    }
    // The rename itself lasts only once the folder is on disk.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Status::Ok();
}

Result<std::optional<std::string>> ReadWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return Status::FromErrno("cannot open " + file.string());
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            Status s = Status::FromErrno("cannot read " + file.string());
            ::close(fd);
            return s;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace velmora::platform
