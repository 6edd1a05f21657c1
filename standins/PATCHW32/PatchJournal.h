// The intent journal that makes a patch of a folder all or nothing, also when
// the process applying it is killed or the machine loses power.
//
// A patch first writes every new file, flushed, into its stage, the folder
// "vlpatch.stage-<patch CRC-32>-<patch size>" (as "<index>"; StageName), and
// moves leftovers "<name>.vlpatch.old" away. Then the journal "vlpatch.journal"
// is written in full, flushed and renamed into place (so it exists whole or not
// at all): it names the patch (CRC-32 and size), the folders the patch makes
// (parents first) and each change (create or replace a path from its staged
// file, or delete a path). From then on the folder phase is idempotent and can
// be finished by anyone: RollForward makes the folders, moves each original
// aside to "<name>.vlpatch.old" and the staged file in under its name, skipping
// what is already done; RollBack undoes it in reverse (staged files go back to
// the stage, originals to their names, made folders are removed). Finish
// flushes every folder touched, removes the originals moved aside (forward),
// then the journal, and last the stage: once the journal is gone the patch is
// over, and a stage without a journal is only a leftover.
//
// The journal is outside input (anyone who can write the installation can plant
// one, and a copied installation carries one), so nothing it names is trusted:
// every operation works below a descriptor of the installation folder and
// never follows a link (PatchFiles.h); a journal is used only when it is a
// whole regular file of at most kMaxJournalBytes, decodes whole, and CheckJournal
// passes (every path relative by the patch's own rule, none of the journal's
// own names, no path twice, every index within the count); and only when the
// stage of its own patch is there, so the journal of another patch never rolls
// forward by deleting. A journal that fails any of this is set aside (renamed
// "vlpatch.journal.damaged", ".1", ...) unread and the folder is left as it is:
// the caller tells the user to check the installation, and the next patch runs.
// An original folder that a file replaced is not removed whole: only what the
// patch itself deletes goes from it.
//
// Recover, at the start of the next run, finishes what a killed run left: with
// a journal, forward (back when forward fails); without one, the stages of a
// run killed while staging are removed and the folder is as it was. Everything
// runs under an exclusive lock on the folder (flock), so recovery never races a
// live patch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "PatchFiles.h"

namespace velmora::patchlib {

inline constexpr char kJournalName[] = "vlpatch.journal";
inline constexpr char kStagePrefix[] = "vlpatch.stage";
inline constexpr char kAsideSuffix[] = ".vlpatch.old";
inline constexpr char kSetAsideName[] = "vlpatch.journal.damaged";
// What the user is told when a journal was set aside (Fixwright, the launcher).
inline constexpr char16_t kSetAsideNotice[] =
    u"An earlier update of Velmora was interrupted and left a record that cannot be used. The record was set "
    u"aside (vlpatch.journal.damaged) and the installation was left as it was. If Velmora does not start or "
    u"behaves oddly, verify or reinstall it.";
// A patch of a hundred thousand files; a journal past either bound is refused
// before its entries cost anything.
inline constexpr size_t kMaxJournalBytes = size_t{32} << 20;
inline constexpr size_t kMaxJournalEntries = 200'000;

struct JournalChange {
    enum Kind : char { Create = 'c', Replace = 'r', Delete = 'd' } kind = Create;
    uint32_t index = 0;  // its staged file "<stage>/<index>" (not Delete)
    std::string path;    // relative to the folder
    bool operator==(const JournalChange&) const = default;
};

struct PatchJournal {
    uint32_t patchCrc = 0;
    uint64_t patchSize = 0;
    std::vector<std::string> folders;  // made by the patch, parents first
    std::vector<JournalChange> changes;
    bool operator==(const PatchJournal&) const = default;
};

std::string EncodeJournal(const PatchJournal& journal);
// False for anything that is not a whole journal.
bool DecodeJournal(std::string_view bytes, PatchJournal& journal);
// True when every path is one a patch may name and none is named twice, every
// index is below the number of changes and no staged file is named twice, and
// there are at most kMaxJournalEntries folders and changes.
bool CheckJournal(const PatchJournal& journal);
// A path of the library's own (a first part beginning "vlpatch.", or a part
// ending in ".vlpatch.old"): no patch may name one.
bool ReservedPath(std::string_view path);
// The stage of the journal's patch.
std::string StageName(const PatchJournal& journal);

// An exclusive lock on `folder` for as long as it lives; fd() is the folder,
// the root every operation below works from.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& folder, bool wait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Writes the journal of `root` durably (a temporary, flushed, renamed in, the
// folder flushed).
bool WriteJournal(int root, const PatchJournal& journal, PatchFiles& files);
bool RollForward(int root, const PatchJournal& journal, PatchFiles& files);
bool RollBack(int root, const PatchJournal& journal, PatchFiles& files);
// After a roll forward (`applied`) or back; false when something could not be
// flushed or removed (the journal then stays for the next run).
bool FinishJournal(int root, const PatchJournal& journal, bool applied, PatchFiles& files);
// Removes the stage `name` (its files, then the folder; a folder inside it stays).
void RemoveStage(int root, const std::string& name, PatchFiles& files);
// Removes every stage and journal temporary of `root` (no journal names them).
void RemoveStages(int root, PatchFiles& files);

struct Recovery {
    bool found = false;     // a journal or a stage was left
    bool applied = false;   // the journal's patch is now in place
    bool done = false;      // nothing is left to finish
    bool setAside = false;  // a journal that could not be used was set aside: check the installation
    PatchJournal journal;
};
// Finishes what an interrupted patch of `root` left (the caller holds the lock).
Recovery RecoverLocked(int root, PatchFiles& files);
// The same under the folder's lock; when another process holds it (a patch is
// running), nothing is done and `done` is false.
Recovery RecoverInterruptedPatch(const std::filesystem::path& root, PatchFiles& files);
Recovery RecoverInterruptedPatch(const std::filesystem::path& root);

}  // namespace velmora::patchlib
