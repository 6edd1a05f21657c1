// The intent journal that makes a patch of a folder all or nothing, also when
// the process applying it is killed or the machine loses power.
//
// A patch first writes every new file, flushed, into the folder
// "vlpatch.stage" (as "<index>") and moves leftovers "<name>.vlpatch.old"
// away. Then the journal "vlpatch.journal" is written in full, flushed and
// renamed into place (so it exists whole or not at all): it names the patch
// (CRC-32 and size), the folders the patch makes (parents first) and each
// change (create or replace a path from its staged file, or delete a path).
// From then on the folder phase is idempotent and can be finished by anyone:
// RollForward makes the folders, moves each original aside to
// "<name>.vlpatch.old" and the staged file in under its name, skipping what is
// already done; RollBack undoes it in reverse (staged files go back to the
// stage, originals to their names, made folders are removed). Finish flushes
// every folder touched, removes the originals moved aside (forward) or the
// staged files (back) and the stage, and last the journal: only then is the
// patch over.
//
// Recover, at the start of the next run, finishes what a killed run left: with
// a journal, forward (back when forward fails); without one, the stage of a
// run killed while staging is removed and the folder is as it was. Everything
// runs under an exclusive lock on the folder (flock), so recovery never races a
// live patch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PatchFiles.h"

namespace velmora::patchlib {

inline constexpr char kJournalName[] = "vlpatch.journal";
inline constexpr char kStageName[] = "vlpatch.stage";
inline constexpr char kAsideSuffix[] = ".vlpatch.old";

struct JournalChange {
    enum Kind : char { Create = 'c', Replace = 'r', Delete = 'd' } kind = Create;
    uint32_t index = 0;  // its staged file "vlpatch.stage/<index>" (not Delete)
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

// An exclusive lock on `folder` for as long as it lives.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& folder, bool wait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Writes the journal of `root` durably (a temporary, flushed, renamed in, the
// folder flushed).
bool WriteJournal(const std::filesystem::path& root, const PatchJournal& journal, PatchFiles& files);
bool RollForward(const std::filesystem::path& root, const PatchJournal& journal, PatchFiles& files);
bool RollBack(const std::filesystem::path& root, const PatchJournal& journal, PatchFiles& files);
// After a roll forward (`applied`) or back; false when something could not be
// flushed or removed (the journal then stays for the next run).
bool FinishJournal(const std::filesystem::path& root, const PatchJournal& journal, bool applied, PatchFiles& files);
// Removes the stage (and a journal's temporary) that no journal names.
void RemoveStage(const std::filesystem::path& root, PatchFiles& files);

struct Recovery {
    bool found = false;    // a journal or a stage was left
    bool applied = false;  // the journal's patch is now in place
    bool done = false;     // nothing is left to finish
    PatchJournal journal;
};
// Finishes what an interrupted patch of `root` left (the caller holds the lock).
Recovery RecoverLocked(const std::filesystem::path& root, PatchFiles& files);
// The same under the folder's lock; when another process holds it (a patch is
// running), nothing is done and `done` is false.
Recovery RecoverInterruptedPatch(const std::filesystem::path& root, PatchFiles& files);
Recovery RecoverInterruptedPatch(const std::filesystem::path& root);

}  // namespace velmora::patchlib
