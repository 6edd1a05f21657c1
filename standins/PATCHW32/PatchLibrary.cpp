#include "PatchLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "PatchFormat.h"
#include "PatchJournal.h"
#include "WholeFile.h"
#include "platform/OpenBeneath.h"

namespace velmora::patchlib {

namespace {

std::string PatchPath(const std::string& commandLine) {
    size_t i = commandLine.find_first_not_of(' ');
    if (i == std::string::npos) return {};
    if (commandLine[i] == '"') {
        size_t end = commandLine.find('"', i + 1);
        return end == std::string::npos ? std::string() : commandLine.substr(i + 1, end - i - 1);
    }
    size_t end = commandLine.find(" /", i);
    return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}


bool Present(int dir, const std::string& name) {
    struct stat st {};
    return dir >= 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether `path` is an entry below `root`, reached without following a link.
bool PresentBeneath(int root, std::string_view path) {
    auto [folder, name] = SplitPath(path);
    return Present(OpenFolderBeneath(root, folder).get(), std::string(name));
}

// Whether the folder `root` is already what the patch makes of it: every file it
// writes there with its new size and CRC-32, every file it deletes gone (the
// same patch run again after its journal was finished).
bool PatchInPlace(int root, const std::vector<FileChange>& changes) {
    for (const FileChange& change : changes) {
        if (change.kind == ChangeKind::Delete) {
            if (PresentBeneath(root, change.path)) return false;
            continue;
        }
        Fd fd(platform::OpenBeneath(root, change.path, O_RDONLY | O_NONBLOCK));
        struct stat st {};
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<uint64_t>(st.st_size) != change.newSize)
            return false;
        uint32_t crc = 0;
        char block[1 << 16];
        for (ssize_t n; (n = ::read(fd.get(), block, sizeof block)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            crc = Crc32(crc, std::string_view(block, static_cast<size_t>(n)));
        }
        if (crc != change.newCrc) return false;
    }
    return true;
}

}  // namespace

uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t mode) {
    PatchFiles files;
    return ApplyPatch(commandLine, callback, mode, files);
}

uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t mode, PatchFiles& files) {
    if (mode != kModeSilent && mode != kModeReport) return kBadCommandLine;
    if (mode == kModeSilent) callback = nullptr;
    std::string patchFile = commandLine ? PatchPath(commandLine) : std::string();
    if (patchFile.empty()) return kBadCommandLine;
    WholeFile patchBytes;
    if (!patchBytes.Read(patchFile)) return kCannotReadPatch;
    const std::string_view patch = patchBytes.bytes();
    std::vector<FileChange> changes;
    std::string error;
    if (!ParsePatch(patch, changes, error)) return kBadPatch;
    std::set<std::string> paths;
    if (changes.size() > kMaxJournalEntries / 2) return kBadPatch;  // its journal would be refused
    for (const FileChange& change : changes)
        if (ReservedPath(change.path) || !paths.insert(change.path).second) return kBadPatch;

    const std::filesystem::path root = ".";
    FolderLock lock(root, true);
    if (!lock.held()) return kCannotWrite;
    const int rootFd = lock.fd();
    PatchJournal journal;
    journal.patchCrc = Crc32(patch);
    journal.patchSize = patch.size();
    // What an interrupted run left is finished first; when that run was this
    // patch, the patch is in place.
    Recovery earlier = RecoverLocked(rootFd, files);
    if (!earlier.done) return kCannotWrite;
    if (earlier.applied && earlier.journal.patchCrc == journal.patchCrc && earlier.journal.patchSize == journal.patchSize)
        return 0;

    uint32_t count = static_cast<uint32_t>(changes.size());
    if (callback) callback(6, &count);
    const std::string stageName = StageName(journal);
    auto fail = [&](uint32_t code) {
        RemoveStage(rootFd, stageName, files);
        // A file that is not the version the patch expects: it may be the new one.
        return code == kFileMismatch && PatchInPlace(rootFd, changes) ? 0 : code;
    };
    // First every new file, flushed, in the stage; nothing of the folder changes yet.
    if (!files.MakeFolder(rootFd, stageName)) return fail(kCannotWrite);
    Fd stage = OpenFolderBeneath(rootFd, stageName);
    if (!stage.ok()) return fail(kCannotWrite);
    std::set<std::filesystem::path> made;
    for (uint32_t i = 0; i < count; ++i) {
        const FileChange& change = changes[i];
        if (callback) callback(7, nullptr);
        std::filesystem::path target = root / change.path;
        auto [folder, name] = SplitPath(change.path);
        Fd parent = OpenFolderBeneath(rootFd, folder);
        const std::string aside = std::string(name) + kAsideSuffix;
        if (Present(parent.get(), aside) && !files.Remove(parent.get(), aside))
            return fail(kCannotWrite);  // a leftover of an older run
        if (change.kind == ChangeKind::Delete) {
            journal.changes.push_back({JournalChange::Delete, i, change.path});
            continue;
        }
        WholeFile old;
        if (change.kind == ChangeKind::Delta && !old.Read(target)) return fail(kFileMismatch);
        // A replaced file keeps its permissions (a program stays runnable).
        struct stat st {};
        mode_t fileMode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
        journal.changes.push_back({Present(parent.get(), std::string(name)) ? JournalChange::Replace : JournalChange::Create, i, change.path});
        std::vector<std::string> missing;
        for (auto p = std::filesystem::path(change.path).parent_path(); !p.empty(); p = p.parent_path())
            if (!PresentBeneath(rootFd, p.string()) && made.insert(p).second) missing.push_back(p.string());
        journal.folders.insert(journal.folders.end(), missing.rbegin(), missing.rend());
        int fd = files.Create(stage.get(), std::to_string(i), fileMode);
        if (fd < 0) return fail(kCannotWrite);
        bool wrote = true;
        bool ok = DecodeEntry(
            change, old.bytes(),
            [&](std::string_view piece) { return wrote = files.Write(fd, piece.data(), piece.size()); },
            [&](uint32_t fraction) {
                if (callback) callback(5, &fraction);
            },
            error);
        if (!files.Close(fd, ok && wrote)) wrote = false;
        if (!ok || !wrote) return fail(wrote ? kFileMismatch : kCannotWrite);
    }
    // Then the journal, and the folder changes it names, all or nothing.
    if (!files.Flush(stage.get()) || !WriteJournal(rootFd, journal, files)) {
        files.Remove(rootFd, kJournalName);
        return fail(kCannotWrite);
    }
    if (RollForward(rootFd, journal, files)) {
        FinishJournal(rootFd, journal, true, files);  // what is left over the next run finishes
        return 0;
    }
    RollBack(rootFd, journal, files);
    FinishJournal(rootFd, journal, false, files);
    return kCannotWrite;
}

}  // namespace velmora::patchlib
