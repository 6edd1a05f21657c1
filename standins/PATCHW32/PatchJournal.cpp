#include "PatchJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>
#include <unordered_set>

#include "PatchFormat.h"

namespace velmora::patchlib {

namespace {

constexpr std::string_view kMagic = "VLJOURNAL1\n";
constexpr char kJournalTemp[] = "vlpatch.journal.tmp";
// How deep a replaced folder is walked for what the patch deletes from it.
constexpr int kMaxAsideDepth = 64;

// Whether `name` is an entry of `dir` (a link counts; it is not followed).
bool Present(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsFolder(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The entries of an open folder ("." and ".." left out).
std::vector<std::string> Entries(int dir) {
    std::vector<std::string> out;
    int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0) ::close(copy);
        return out;
    }
    while (dirent* e = ::readdir(listing)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(listing);
    return out;
}

// The folder of the last path asked for, kept open: journals list the changes
// of one folder together, so most changes reuse it.
class ParentFolders {
public:
    explicit ParentFolders(int root) : root_(root) {}
    // The folder, or -1 (errno set) when it cannot be reached without a link.
    int Get(std::string_view relative) {
        if (!cached_ || relative != path_) {
            path_ = relative;
            folder_ = OpenFolderBeneath(root_, relative);
            error_ = errno;
            cached_ = true;
        }
        errno = error_;
        return folder_.get();
    }

private:
    int root_;
    bool cached_ = false;
    std::string path_;
    Fd folder_;
    int error_ = 0;
};

// A folder that cannot be reached holds nothing of the patch's: it is missing,
// a file stands in its place, or a link does (which is never followed).
bool Unreachable(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

std::string Aside(std::string_view name) { return std::string(name) + kAsideSuffix; }

// Reads "<number><end>" from `text` at `at`.
template <typename T>
bool Number(std::string_view text, size_t& at, char end, T& out, int base = 10) {
    auto [next, ec] = std::from_chars(text.data() + at, text.data() + text.size(), out, base);
    if (ec != std::errc() || next == text.data() + at || next == text.data() + text.size() || *next != end) return false;
    at = static_cast<size_t>(next - text.data()) + 1;
    return true;
}

bool Text(std::string_view text, size_t& at, std::string& out) {
    size_t length = 0;
    if (!Number(text, at, ' ', length) || length == 0 || length > text.size() - at || text.size() - at - length < 1 ||
        text[at + length] != '\n')
        return false;
    out.assign(text.substr(at, length));
    at += length + 1;
    return true;
}

// Every folder that holds something the journal changes, and the root ("").
std::set<std::string> Parents(const PatchJournal& journal) {
    std::set<std::string> out{""};
    for (const auto& f : journal.folders) {
        out.insert(std::string(SplitPath(f).first));
        out.insert(f);
    }
    for (const auto& c : journal.changes) out.insert(std::string(SplitPath(c.path).first));
    return out;
}

// From the folder `dir` (the original `path` moved aside), removes what the
// patch deletes (`deleted`, and those files moved aside in turn) and the
// folders that are then empty; anything else stays where it is.
void RemoveDeleted(int dir, const std::string& path, const std::unordered_set<std::string_view>& deleted, int depth,
                   PatchFiles& files) {
    for (const std::string& name : Entries(dir)) {
        const std::string inside = path + "/" + name;
        if (IsFolder(dir, name)) {
            Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.ok() || depth >= kMaxAsideDepth) continue;
            RemoveDeleted(sub.get(), inside, deleted, depth + 1, files);
            files.Remove(dir, name);  // only when it is empty now
            continue;
        }
        std::string_view original = inside;
        if (original.ends_with(kAsideSuffix)) original.remove_suffix(sizeof kAsideSuffix - 1);
        if (deleted.count(original)) files.Remove(dir, name);
    }
}

// The original `name` of `path`, moved aside in `parent`, goes: a file or a
// link at once, a folder only as far as the patch deletes what it held.
bool RemoveAside(int parent, const std::string& path, const std::unordered_set<std::string_view>& deleted,
                 PatchFiles& files) {
    const std::string aside = Aside(SplitPath(path).second);
    if (!Present(parent, aside)) return true;
    if (!IsFolder(parent, aside)) return files.Remove(parent, aside);
    Fd folder(::openat(parent, aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.ok()) RemoveDeleted(folder.get(), path, deleted, 0, files);
    files.Remove(parent, aside);  // a folder that still holds something of the user's stays
    return true;
}

enum class JournalState { Missing, Usable, Unusable };

// The journal of `root`, when it can be used: a regular file (no link, FIFO or
// folder; looked at before it is opened, and opened without blocking) of at most
// kMaxJournalBytes that decodes whole, passes CheckJournal and whose stage is a
// real folder.
JournalState ReadJournal(int root, PatchJournal& journal) {
    struct stat before {};
    if (::fstatat(root, kJournalName, &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? JournalState::Missing : JournalState::Unusable;
    if (!S_ISREG(before.st_mode) || static_cast<uint64_t>(before.st_size) > kMaxJournalBytes) return JournalState::Unusable;
    Fd fd(::openat(root, kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino ||
        st.st_dev != before.st_dev || static_cast<uint64_t>(st.st_size) > kMaxJournalBytes)
        return JournalState::Unusable;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return JournalState::Unusable;
        got += static_cast<size_t>(n);
    }
    if (!DecodeJournal(text, journal) || !CheckJournal(journal) || !IsFolder(root, StageName(journal)))
        return JournalState::Unusable;
    return JournalState::Usable;
}

// Moves an unusable journal out of the way, unread: false when it stays.
bool SetJournalAside(int root, PatchFiles& files) {
    for (int n = 0; n < 100; ++n) {
        std::string name = std::string(kSetAsideName) + (n ? "." + std::to_string(n) : "");
        if (files.Rename(root, kJournalName, root, name)) return true;
        if (errno != EEXIST && errno != ENOTEMPTY) break;
    }
    return false;
}

}  // namespace

std::string EncodeJournal(const PatchJournal& journal) {
    std::string out(kMagic);
    char head[64];
    std::snprintf(head, sizeof head, "patch %x %llu\n", journal.patchCrc, static_cast<unsigned long long>(journal.patchSize));
    out += head;
    for (const auto& f : journal.folders) out += "f " + std::to_string(f.size()) + " " + f + "\n";
    for (const auto& c : journal.changes)
        out += std::string(1, static_cast<char>(c.kind)) + " " + std::to_string(c.index) + " " + std::to_string(c.path.size()) +
               " " + c.path + "\n";
    out += "end " + std::to_string(journal.folders.size() + journal.changes.size()) + "\n";
    return out;
}

bool DecodeJournal(std::string_view text, PatchJournal& journal) {
    journal = {};
    if (text.substr(0, kMagic.size()) != kMagic) return false;
    size_t at = kMagic.size();
    if (text.substr(at, 6) != "patch ") return false;
    at += 6;
    if (!Number(text, at, ' ', journal.patchCrc, 16) || !Number(text, at, '\n', journal.patchSize)) return false;
    while (at < text.size()) {
        if (text.substr(at, 4) == "end ") {
            size_t count = 0;
            at += 4;
            if (!Number(text, at, '\n', count)) return false;
            return at == text.size() && count == journal.folders.size() + journal.changes.size();
        }
        if (text.size() - at < 2 || text[at + 1] != ' ') return false;
        if (journal.folders.size() + journal.changes.size() >= kMaxJournalEntries) return false;  // never whole
        char kind = text[at];
        at += 2;
        if (kind == 'f') {
            std::string path;
            if (!Text(text, at, path)) return false;
            journal.folders.push_back(std::move(path));
        } else if (kind == 'c' || kind == 'r' || kind == 'd') {
            JournalChange change;
            change.kind = static_cast<JournalChange::Kind>(kind);
            if (!Number(text, at, ' ', change.index) || !Text(text, at, change.path)) return false;
            journal.changes.push_back(std::move(change));
        } else {
            return false;
        }
    }
    return false;  // no end: not whole
}

bool ReservedPath(std::string_view path) {
    if (path.substr(0, path.find('/')).starts_with("vlpatch.")) return true;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(at, end - at).ends_with(kAsideSuffix)) return true;
        at = end + 1;
    }
    return false;
}

bool CheckJournal(const PatchJournal& journal) {
    const size_t count = journal.changes.size();
    if (journal.folders.size() > kMaxJournalEntries || count > kMaxJournalEntries - journal.folders.size()) return false;
    std::unordered_set<std::string_view> paths;
    paths.reserve(journal.folders.size() + count);
    auto allowed = [&](const std::string& path) {
        return PlainRelativePath(path) && !ReservedPath(path) && paths.insert(path).second;
    };
    for (const auto& f : journal.folders)
        if (!allowed(f)) return false;
    std::vector<bool> staged(count, false);
    for (const auto& c : journal.changes) {
        if (!allowed(c.path) || c.index >= count) return false;
        if (c.kind != JournalChange::Delete && staged[c.index]) return false;
        staged[c.index] = true;
    }
    return true;
}

std::string StageName(const PatchJournal& journal) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08x-%llu", kStagePrefix, journal.patchCrc,
                  static_cast<unsigned long long>(journal.patchSize));
    return name;
}

FolderLock::FolderLock(const std::filesystem::path& folder, bool wait) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    held_ = rc == 0;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool WriteJournal(int root, const PatchJournal& journal, PatchFiles& files) {
    if (Present(root, kJournalTemp)) files.Remove(root, kJournalTemp);  // a leftover of an earlier run
    std::string text = EncodeJournal(journal);
    int fd = files.Create(root, kJournalTemp, 0644);
    if (fd < 0) return false;
    bool wrote = files.Write(fd, text.data(), text.size());
    if (!files.Close(fd, true) || !wrote || !files.Rename(root, kJournalTemp, root, kJournalName)) {
        files.Remove(root, kJournalTemp);
        return false;
    }
    return files.Flush(root);
}

bool RollForward(int root, const PatchJournal& journal, PatchFiles& files) {
    Fd stage = OpenFolderBeneath(root, StageName(journal));
    if (!stage.ok()) return false;  // a journal never rolls forward without its own stage
    for (const auto& f : journal.folders) {
        auto [folder, name] = SplitPath(f);
        Fd parent = OpenFolderBeneath(root, folder);
        if (!parent.ok() || !files.MakeFolder(parent.get(), std::string(name))) return false;
    }
    ParentFolders parents(root);
    for (const auto& c : journal.changes) {
        auto [folder, base] = SplitPath(c.path);
        const std::string name(base);
        const int parent = parents.Get(folder);
        const int error = errno;
        if (c.kind == JournalChange::Delete) {
            if (parent < 0) {
                if (Unreachable(error)) continue;  // nothing of the installation's there
                return false;
            }
            if (Present(parent, name) && !files.Rename(parent, name, parent, Aside(name))) return false;
            continue;
        }
        const std::string staged = std::to_string(c.index);
        struct stat st {};
        if (::fstatat(stage.get(), staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // in place already
            return false;
        }
        // Only a file the patch staged: no link, folder or second name of another file.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || parent < 0) return false;
        if (Present(parent, name) && !files.Rename(parent, name, parent, Aside(name))) return false;
        if (!files.Rename(stage.get(), staged, parent, name)) return false;
    }
    return true;
}

bool RollBack(int root, const PatchJournal& journal, PatchFiles& files) {
    Fd stage = OpenFolderBeneath(root, StageName(journal));
    bool ok = stage.ok();
    ParentFolders parents(root);
    for (auto it = journal.changes.rbegin(); it != journal.changes.rend(); ++it) {
        auto [folder, base] = SplitPath(it->path);
        const std::string name(base), aside = Aside(base);
        const int parent = parents.Get(folder);
        if (parent < 0) {
            if (!Unreachable(errno)) ok = false;  // otherwise nothing of the patch's is there
            continue;
        }
        if (it->kind != JournalChange::Delete && stage.ok()) {
            const std::string staged = std::to_string(it->index);
            bool placed = !Present(stage.get(), staged) && Present(parent, name) &&
                          (it->kind == JournalChange::Create || Present(parent, aside));
            if (placed && !files.Rename(parent, name, stage.get(), staged)) ok = false;
        }
        if (it->kind != JournalChange::Create && Present(parent, aside) && !Present(parent, name) &&
            !files.Rename(parent, aside, parent, name))
            ok = false;
    }
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        auto [folder, base] = SplitPath(*it);
        const std::string name(base);
        Fd parent = OpenFolderBeneath(root, folder);
        if (parent.ok() && IsFolder(parent.get(), name) && !files.Remove(parent.get(), name)) ok = false;
    }
    return ok;
}

bool FinishJournal(int root, const PatchJournal& journal, bool applied, PatchFiles& files) {
    // What the journal did reaches the disk before the journal goes.
    for (const auto& folder : Parents(journal)) {
        Fd open = OpenFolderBeneath(root, folder);
        if (open.ok() && !files.Flush(open.get())) return false;
    }
    if (applied) {
        std::unordered_set<std::string_view> deleted;
        for (const auto& c : journal.changes)
            if (c.kind == JournalChange::Delete) deleted.insert(c.path);
        ParentFolders parents(root);
        for (const auto& c : journal.changes) {
            const int parent = parents.Get(SplitPath(c.path).first);
            if (parent >= 0 && !RemoveAside(parent, c.path, deleted, files)) return false;
        }
    }
    // Once the journal is gone the patch is over; its stage is then only a leftover.
    if (!files.Remove(root, kJournalName) || !files.Flush(root)) return false;
    RemoveStage(root, StageName(journal), files);
    return true;
}

void RemoveStage(int root, const std::string& name, PatchFiles& files) {
    if (!Present(root, name)) return;
    Fd stage(::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stage.ok())
        for (const std::string& entry : Entries(stage.get()))
            if (!IsFolder(stage.get(), entry)) files.Remove(stage.get(), entry);
    files.Remove(root, name);
}

void RemoveStages(int root, PatchFiles& files) {
    for (const std::string& entry : Entries(root))
        if (entry.starts_with(kStagePrefix)) RemoveStage(root, entry, files);
    if (Present(root, kJournalTemp)) files.Remove(root, kJournalTemp);
}

Recovery RecoverLocked(int root, PatchFiles& files) {
    Recovery r;
    switch (ReadJournal(root, r.journal)) {
        case JournalState::Usable:
            r.found = true;
            if (RollForward(root, r.journal, files)) {
                r.applied = true;
            } else if (!RollBack(root, r.journal, files)) {
                return r;
            }
            r.done = FinishJournal(root, r.journal, r.applied, files);
            return r;
        case JournalState::Unusable:
            // Damaged, not a whole regular file, naming what a patch may not, or
            // another patch's: set aside, and nothing of the folder is touched.
            r.journal = {};
            r.found = true;
            r.setAside = SetJournalAside(root, files);
            if (!r.setAside) return r;
            break;
        case JournalState::Missing:
            break;
    }
    // A stage without a journal: a run killed while staging, or after its journal went.
    for (const std::string& entry : Entries(root))
        if (entry.starts_with(kStagePrefix) || entry == kJournalTemp) r.found = true;
    RemoveStages(root, files);
    if (r.found) files.Flush(root);
    r.done = true;
    return r;
}

Recovery RecoverInterruptedPatch(const std::filesystem::path& root, PatchFiles& files) {
    FolderLock lock(root, false);
    if (!lock.held()) return {};
    return RecoverLocked(lock.fd(), files);
}

Recovery RecoverInterruptedPatch(const std::filesystem::path& root) {
    PatchFiles files;
    return RecoverInterruptedPatch(root, files);
}

}  // namespace velmora::patchlib
