#include "PatchLibrary.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "PatchFormat.h"
#include "PatchJournal.h"
#include "WholeFile.h"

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

bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// A path the patch may not touch: the journal's own files.
bool Reserved(const std::string& path) {
    std::string first = path.substr(0, path.find('/'));
    return first == kStageName || first == kJournalName || first == std::string(kJournalName) + ".tmp" ||
           path.ends_with(kAsideSuffix);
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
    for (const FileChange& change : changes)
        if (Reserved(change.path) || !paths.insert(change.path).second) return kBadPatch;

    const std::filesystem::path root = ".";
    FolderLock lock(root, true);
    if (!lock.held()) return kCannotWrite;
    PatchJournal journal;
    journal.patchCrc = Crc32(patch);
    journal.patchSize = patch.size();
    // What an interrupted run left is finished first; when that run was this
    // patch, the patch is in place.
    Recovery earlier = RecoverLocked(root, files);
    if (!earlier.done) return kCannotWrite;
    if (earlier.applied && earlier.journal.patchCrc == journal.patchCrc && earlier.journal.patchSize == journal.patchSize)
        return 0;

    uint32_t count = static_cast<uint32_t>(changes.size());
    if (callback) callback(6, &count);
    auto fail = [&](uint32_t code) {
        RemoveStage(root, files);
        return code;
    };
    // First every new file, flushed, in the stage; nothing of the folder changes yet.
    const std::filesystem::path stage = root / kStageName;
    if (!files.MakeFolder(stage)) return fail(kCannotWrite);
    std::set<std::filesystem::path> made;
    for (uint32_t i = 0; i < count; ++i) {
        const FileChange& change = changes[i];
        if (callback) callback(7, nullptr);
        std::filesystem::path target = root / change.path;
        std::filesystem::path aside = target.string() + kAsideSuffix;
        if (Exists(aside) && !files.Remove(aside)) return fail(kCannotWrite);  // a leftover of an older run
        if (change.kind == ChangeKind::Delete) {
            journal.changes.push_back({JournalChange::Delete, i, change.path});
            continue;
        }
        WholeFile old;
        if (change.kind == ChangeKind::Delta && !old.Read(target)) return fail(kFileMismatch);
        // A replaced file keeps its permissions (a program stays runnable).
        struct stat st {};
        mode_t fileMode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
        journal.changes.push_back({Exists(target) ? JournalChange::Replace : JournalChange::Create, i, change.path});
        std::vector<std::string> missing;
        for (auto p = std::filesystem::path(change.path).parent_path(); !p.empty(); p = p.parent_path())
            if (!Exists(root / p) && made.insert(p).second) missing.push_back(p.string());
        journal.folders.insert(journal.folders.end(), missing.rbegin(), missing.rend());
        int fd = files.Create(stage / std::to_string(i), fileMode);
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
    if (!files.Flush(stage) || !WriteJournal(root, journal, files)) {
        files.Remove(root / kJournalName);
        return fail(kCannotWrite);
    }
    if (RollForward(root, journal, files)) {
        FinishJournal(root, journal, true, files);  // what is left over the next run finishes
        return 0;
    }
    RollBack(root, journal, files);
    FinishJournal(root, journal, false, files);
    return kCannotWrite;
}

}  // namespace velmora::patchlib
