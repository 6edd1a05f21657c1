#include "interface/InterfaceUnsaved.h"

#include "KVR/core/KVRFileExists.h"
#include "KVR/core/KVRHomeCopies.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceInput.h"
#include "interface/InterfaceHomeVerbs.h"
#include "interface/InterfaceMessages.h"
#include "interface/InterfaceVerbs.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRUndoManager.h"

namespace velmora::ui {

namespace {

// The file a home never saved goes to: the first of "Untitled.home", "Untitled 2.home", ...
// in the homes folder that does not exist, so no earlier home is replaced.
Pyx::PString FreeUntitled() {
    const std::string folder = Text(KVRTask::GetFolder(FolderHomes));
    Pyx::PString path;
    for (int n = 1; n <= 100000; ++n) {
        path = P(folder + (n == 1 ? std::string("Untitled.home") : "Untitled " + std::to_string(n) + ".home"));
        if (!KVRFileExists(path.Text())) break;
    }
    return path;
}

std::string FileName(const Pyx::PString& path) { return velmora::platform::OsPath(path.View()).filename().string(); }

}  // namespace

std::string UnsavedChanges() {
    KVRCore* core = GetCore();
    const KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    if (!undo || !undo->HasChangedSinceSave()) return {};
    KVRTask* task = GetTask();
    const KVRHomeManager* homes = task ? task->GetHomeManager() : nullptr;
    const KVRHomeManager::AutoSaved* autosaved = homes ? &homes->GetLastAutoSave() : nullptr;
    if (!autosaved || !autosaved->landed) return "the changes since the last save were not saved";
    const Pyx::PString& file = homes->GetHomeFilename();
    const std::string where =
        file.Length() && !KVRIsProgramHomeCopy(file.View())
            ? "the changes are not in the home's file " + FileName(file)
            : "the changes are in no file of the user's (the home was never saved to one)";
    const std::string copy = velmora::platform::OsPath(autosaved->file).string();
    if (autosaved->state == undo->GetStatePosition()) return where + "; the autosave " + copy + " holds them";
    return where + "; the autosave " + copy + " holds the home as it was before the latest changes";
}

namespace {

// The file the home is saved to as its own: the home's file, or, for a home never saved or
// opened from one of the program's copies (the next copy would replace the file it came
// from), the first free Untitled name.
struct OwnFile {
    Pyx::PString path;
    bool named = false;
};

OwnFile OwnFileOf(const KVRHomeManager& homes) {
    const Pyx::PString& file = homes.GetHomeFilename();
    if (file.Length() != 0 && !KVRIsProgramHomeCopy(file.View())) return {file, true};
    return {FreeUntitled(), false};
}

HomeSaved SaveTo(KVRHomeManager& homes, OwnFile file) {
    // Another program may have made that file since the name was chosen, or makes it while
    // the home is written: a new home never replaces it, and goes to the next free name.
    const auto save = [&] {
        if (file.named) return homes.SaveHome(file.path, false);
        for (int attempt = 0;; ++attempt) {
            if (KVRFileExists(file.path.Text())) file.path = FreeUntitled();
            const auto result = homes.SaveNewHome(file.path);
            if (result == KVRHomeSaveResult::Saved || attempt == 2 || !KVRFileExists(file.path.Text())) return result;
        }
    };
    const LogWatch* log = LogWatch::Current();
    const std::size_t mark = log ? log->Mark() : 0;
    const std::size_t notesBefore = NotificationCount();
    if (save() == KVRHomeSaveResult::Saved) return {true, "saved the home to " + SavedTo(homes)};
    // Only what this save noted is its reason.
    const auto notes = GetCore()->GetNotifications();
    const std::string cause = log ? log->CauseSince(mark) : std::string();
    const std::string note = notes.size() > notesBefore ? UserText(notes.back().key) : std::string();
    const std::string reason = note.empty() && cause.empty() ? "no reason was given" : WithCause(note, cause);
    return {false, "the home could not be saved to " + Shown(file.path) + ": " + reason};
}

}  // namespace

HomeSaved SaveTheHomeToItsFile() {
    KVRTask* task = GetTask();
    KVRHomeManager* homes = task ? task->GetHomeManager() : nullptr;
    if (!homes || !CurrentHome()) return {false, "the home could not be saved: there is no home yet"};
    return SaveTo(*homes, OwnFileOf(*homes));
}

bool MayLeaveTheHome(const LeavingTheHome& step, const std::function<void(const std::string&)>& report) {
    KVRTask* task = GetTask();
    KVRHomeManager* homes = task ? task->GetHomeManager() : nullptr;
    const std::string unsaved = UnsavedChanges();
    if (unsaved.empty() || !ProgramOnDisplay() || !homes) {
        report(Continued(step.by + ": " + step.then, unsaved));
        return true;
    }
    const OwnFile file = OwnFileOf(*homes);
    const std::string name = FileName(file.path);
    report(step.by + ": the home has changes that are not saved; asking whether to save them to " + name);
    using namespace velmora::platform;
    const int answer = MessageBox(MessageBoxRequest{
        Pyx::Utf8ToUtf16("Do you want to save the changes to " + name + " " + step.before + "?"), u"Velmora",
        MB_YESNOCANCEL | MB_ICONWARNING, 0, {u"Save", u"Don't save", u"Cancel"}});
    if (answer == IDNO) {
        report("the changes were not saved; " + step.then);
        return true;
    }
    if (answer != IDYES) {
        report(step.cancelled);
        return false;
    }
    const HomeSaved saved = SaveTo(*homes, file);
    report(saved.saved ? saved.line + "; " + step.then : Sentences(saved.line, step.stays));
    return saved.saved;
}

}  // namespace velmora::ui
