#include "PatchLibrary.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "PatchFormat.h"

namespace velmora::patchlib {

namespace {

bool ReadWhole(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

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

// What one apply has changed so far, undone in reverse order when it fails.
class Journal {
public:
    explicit Journal(PatchFiles& files) : files_(files) {}
    ~Journal() {
        for (int fd : staged_)
            if (fd >= 0) files_.Discard(fd);
    }

    // Creates the missing folders above `target`.
    bool MakeFolders(const std::filesystem::path& target) {
        std::vector<std::filesystem::path> missing;
        for (auto p = target.parent_path(); !p.empty() && !Exists(p); p = p.parent_path()) missing.push_back(p);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!files_.MakeFolder(*it)) return false;
            steps_.push_back({Step::Folder, *it, {}});
        }
        return true;
    }
    void Staged(int fd) { staged_.push_back(fd); }
    int& LastStaged() { return staged_.back(); }
    int& StagedAt(size_t i) { return staged_[i]; }

    bool MoveAside(const std::filesystem::path& target) {
        std::filesystem::path aside = target.string() + ".vlpatch.old";
        if (Exists(aside) && !files_.Remove(aside)) return false;  // a leftover of an interrupted run
        if (!files_.Rename(target, aside)) return false;
        steps_.push_back({Step::Aside, target, aside});
        return true;
    }
    bool Place(int& fd, const std::filesystem::path& target) {
        int staged = fd;
        fd = -1;  // published or dropped by Publish either way
        if (!files_.Publish(staged, target)) return false;
        steps_.push_back({Step::Placed, target, {}});
        return true;
    }

    void Undo() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            switch (it->kind) {
                case Step::Placed: files_.Remove(it->path); break;
                case Step::Aside: files_.Rename(it->aside, it->path); break;
                case Step::Folder: files_.Remove(it->path); break;
            }
        }
        steps_.clear();
    }
    // Every file is in place: the originals moved aside go.
    void Commit() {
        for (const Step& s : steps_)
            if (s.kind == Step::Aside) files_.Remove(s.aside);
        steps_.clear();
    }

private:
    struct Step {
        enum Kind { Folder, Aside, Placed } kind;
        std::filesystem::path path, aside;
    };
    PatchFiles& files_;
    std::vector<Step> steps_;
    std::vector<int> staged_;
};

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
    std::string patch;
    if (!ReadWhole(patchFile, patch)) return kCannotReadPatch;
    std::vector<FileChange> changes;
    std::string error;
    if (!ParsePatch(patch, changes, error)) return kBadPatch;

    uint32_t count = static_cast<uint32_t>(changes.size());
    if (callback) callback(6, &count);
    Journal journal(files);
    auto fail = [&](uint32_t code) {
        journal.Undo();
        return code;
    };
    // First every new file as a copy that no name shows yet.
    for (const FileChange& change : changes) {
        if (callback) callback(7, nullptr);
        journal.Staged(-1);
        if (change.kind == ChangeKind::Delete) continue;
        std::filesystem::path target = change.path;
        std::string old;
        if (change.kind == ChangeKind::Delta && !ReadWhole(target, old)) return fail(kFileMismatch);
        if (!journal.MakeFolders(target)) return fail(kCannotWrite);
        int fd = files.Stage(target);
        if (fd < 0) return fail(kCannotWrite);
        journal.LastStaged() = fd;
        bool wrote = true;
        bool ok = DecodeEntry(
            change, old,
            [&](std::string_view piece) { return wrote = files.Write(fd, piece.data(), piece.size()); },
            [&](uint32_t fraction) {
                if (callback) callback(5, &fraction);
            },
            error);
        if (!ok || !wrote) return fail(wrote ? kFileMismatch : kCannotWrite);
    }
    // Then the folder changes, all or nothing.
    for (size_t i = 0; i < changes.size(); ++i) {
        std::filesystem::path target = changes[i].path;
        if (Exists(target) && !journal.MoveAside(target)) return fail(kCannotWrite);
        if (changes[i].kind != ChangeKind::Delete && !journal.Place(journal.StagedAt(i), target)) return fail(kCannotWrite);
    }
    journal.Commit();
    return 0;
}

}  // namespace velmora::patchlib
