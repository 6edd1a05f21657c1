#include "PatchJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>

#include "WholeFile.h"

namespace velmora::patchlib {

namespace {

constexpr std::string_view kMagic = "VLJOURNAL1\n";
constexpr size_t kMaxJournal = size_t{1} << 30;

namespace fs = std::filesystem;

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

fs::path Staged(const fs::path& root, uint32_t index) { return root / kStageName / std::to_string(index); }
fs::path Aside(const fs::path& target) { return target.string() + kAsideSuffix; }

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

// Every folder that holds something the journal changes, and the root.
std::set<fs::path> Parents(const fs::path& root, const PatchJournal& journal) {
    std::set<fs::path> out{root};
    for (const auto& f : journal.folders) out.insert((root / f).parent_path());
    for (const auto& c : journal.changes) out.insert((root / c.path).parent_path());
    return out;
}

// A file, or a folder with everything in it (an original folder moved aside, the stage).
bool RemoveTree(const fs::path& p, PatchFiles& files) {
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() == fs::file_type::directory) {
        std::vector<fs::path> inside;
        for (auto& e : fs::directory_iterator(p, ec)) inside.push_back(e.path());
        for (const auto& q : inside) RemoveTree(q, files);
    }
    return files.Remove(p);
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

FolderLock::FolderLock(const fs::path& folder, bool wait) {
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

bool WriteJournal(const fs::path& root, const PatchJournal& journal, PatchFiles& files) {
    const fs::path temp = root / (std::string(kJournalName) + ".tmp");
    files.Remove(temp);  // a leftover of an earlier run
    std::string text = EncodeJournal(journal);
    int fd = files.Create(temp, 0644);
    if (fd < 0) return false;
    bool wrote = files.Write(fd, text.data(), text.size());
    if (!files.Close(fd, true) || !wrote || !files.Rename(temp, root / kJournalName)) {
        files.Remove(temp);
        return false;
    }
    return files.Flush(root);
}

bool RollForward(const fs::path& root, const PatchJournal& journal, PatchFiles& files) {
    for (const auto& f : journal.folders)
        if (!files.MakeFolder(root / f)) return false;
    for (const auto& c : journal.changes) {
        const fs::path target = root / c.path;
        if (c.kind == JournalChange::Delete) {
            if (Exists(target) && !files.Rename(target, Aside(target))) return false;
            continue;
        }
        const fs::path staged = Staged(root, c.index);
        if (!Exists(staged)) continue;  // in place already
        if (Exists(target) && !files.Rename(target, Aside(target))) return false;
        if (!files.Rename(staged, target)) return false;
    }
    return true;
}

bool RollBack(const fs::path& root, const PatchJournal& journal, PatchFiles& files) {
    bool ok = true;
    for (auto it = journal.changes.rbegin(); it != journal.changes.rend(); ++it) {
        const fs::path target = root / it->path;
        const fs::path aside = Aside(target);
        if (it->kind != JournalChange::Delete) {
            const fs::path staged = Staged(root, it->index);
            bool placed = !Exists(staged) && Exists(target) && (it->kind == JournalChange::Create || Exists(aside));
            if (placed && !files.Rename(target, staged)) ok = false;
        }
        if (it->kind != JournalChange::Create && Exists(aside) && !Exists(target) && !files.Rename(aside, target)) ok = false;
    }
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it)
        if (Exists(root / *it) && !files.Remove(root / *it)) ok = false;
    return ok;
}

bool FinishJournal(const fs::path& root, const PatchJournal& journal, bool applied, PatchFiles& files) {
    // What the journal did reaches the disk before the journal goes.
    bool ok = true;
    for (const auto& folder : Parents(root, journal))
        if (Exists(folder) && !files.Flush(folder)) ok = false;
    for (const auto& f : journal.folders)
        if (Exists(root / f) && !files.Flush(root / f)) ok = false;
    if (!ok) return false;
    for (const auto& c : journal.changes) {
        fs::path leftover = applied ? Aside(root / c.path) : Staged(root, c.index);
        if ((applied || c.kind != JournalChange::Delete) && Exists(leftover) && !RemoveTree(leftover, files)) ok = false;
    }
    if (!ok) return false;
    RemoveStage(root, files);
    if (Exists(root / kStageName)) return false;
    return files.Remove(root / kJournalName) && files.Flush(root);
}

void RemoveStage(const fs::path& root, PatchFiles& files) {
    const fs::path stage = root / kStageName;
    if (Exists(stage)) RemoveTree(stage, files);
    const fs::path temp = root / (std::string(kJournalName) + ".tmp");
    if (Exists(temp)) files.Remove(temp);
}

Recovery RecoverLocked(const fs::path& root, PatchFiles& files) {
    Recovery r;
    const fs::path file = root / kJournalName;
    if (!Exists(file)) {
        r.found = Exists(root / kStageName) || Exists(root / (std::string(kJournalName) + ".tmp"));
        if (r.found) {
            RemoveStage(root, files);  // killed while staging: nothing of the folder changed
            files.Flush(root);
        }
        r.done = !Exists(root / kStageName);
        return r;
    }
    r.found = true;
    WholeFile text;
    if (!text.Read(file, kMaxJournal) || !DecodeJournal(text.bytes(), r.journal)) return r;  // left for a look by hand
    if (RollForward(root, r.journal, files)) {
        r.applied = true;
    } else if (!RollBack(root, r.journal, files)) {
        return r;
    }
    r.done = FinishJournal(root, r.journal, r.applied, files);
    return r;
}

Recovery RecoverInterruptedPatch(const fs::path& root, PatchFiles& files) {
    FolderLock lock(root, false);
    if (!lock.held()) return {};
    return RecoverLocked(root, files);
}

Recovery RecoverInterruptedPatch(const fs::path& root) {
    PatchFiles files;
    return RecoverInterruptedPatch(root, files);
}

}  // namespace velmora::patchlib
