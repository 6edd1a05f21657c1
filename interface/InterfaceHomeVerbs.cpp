/*
 * Plays the session steps that start, load, merge into, fill and save a home; a step that works
 * ends in one report line. File names are resolved against the homes folder. The home manager does
 * the work for new, load and save, merging goes through KVRTask and the dragging interface, and
 * add-objects writes records straight into the home. What load and merge leave in the player's
 * state (the pending download with its marks, the id inserted last) is what the later steps
 * wait-download and set-slot go by.
 */
#include "interface/InterfaceHomeVerbs.h"
#include "interface/InterfaceMessages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeFileName.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "platform/PathText.h"
#include "interface/InterfaceUnsaved.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

// Session files name plain files; they always lie in the homes folder.
PString InHomes(const SessionStep& step) {
    // The two texts are joined with nothing put between them, so the folder has to bring its own
    // closing separator.
    return PString(std::u16string_view(std::u16string(KVRTask::GetFolder(FolderHomes).View()) + step.file));
}

// Why a file `merge` was given yields no room: it is missing, cannot be read, or is read
// and holds no room.
std::string NoRoomCause(const PString& path) {
    // A missing file is tested before `error`, because status may set `error` for it as well and
    // the general message would then hide the plainer one.
    const std::filesystem::path file = velmora::platform::OsPath(path.View());
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return "there is no such file";
    if (error) return "the file cannot be read: " + error.message();
    if (std::filesystem::is_directory(status)) return "it is a folder, not a file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string("the file cannot be read: ") + std::strerror(errno);
    // Opening the file is all that is tried here. The caller has already failed to get a room from
    // it, so a file that opens is one without a room.
    return "it is no room file (save-room writes one: a home file that holds one room)";
}

// A room's name: its file's name without the folder and the ending a home file has.
std::u16string RoomName(const std::u16string& file) {
    return kvr::online::HomeBaseName(kvr::online::TitleName(file));
}

}  // namespace

StepResult PlayNew(Player& player, const SessionStep&, float) {
    KVRHomeManager* manager = HomeManager(player);
    if (!manager) return StepResult::Failed;
    // Read before NewHome, while the home these changes belong to is still the current one.
    const std::string unsaved = UnsavedChanges();
    if (!manager->NewHome()) return player.Fail("a new home could not be started: " + player.Why());
    player.Report(Continued("started a new, empty home", unsaved));
    return StepResult::Done;
}

// Only a load that put a new home in place gets past the switch; the other outcomes return with
// their own line. What was unsaved in the old home is read beforehand and added to the report.
StepResult PlayLoad(Player& player, const SessionStep& step, float) {
    KVRHomeManager* manager = HomeManager(player);
    if (!manager) return StepResult::Failed;
    const PString path = InHomes(step);
    // Taken before the load, so that a failure noted while LoadHome still runs already counts as
    // later than the marks when wait-download looks for it.
    const Marks marks = player.Mark();
    const std::string unsaved = UnsavedChanges();
    const KVRHomeLoadResult result = manager->LoadHome(path, false, PString(u""));
    switch (result.outcome) {
    case KVRHomeLoad::Busy:
        return player.Fail("load " + Shown(path) + " refused: " + result.cause);
    case KVRHomeLoad::Failed:
        // The home is as it was.
        return player.Fail("load " + Shown(path) + " failed: " + player.Why());
    case KVRHomeLoad::MergedRoom:
        // Merging is on and the file was a room file: the home keeps its name.
        player.Report("merged the room " + Shown(path) + " into the home (" + Count(HomeObjectCount(), "object") + ")");
        // Returning here leaves awaitingHome as it was: the home is still the same one, and so is
        // any wait for its parts.
        return StepResult::Done;
    case KVRHomeLoad::Loaded:
    case KVRHomeLoad::PartsMissing:
        break;
    }
    const bool missing = result == KVRHomeLoad::PartsMissing;
    // Set either way, so a complete home also ends the wait an earlier, incomplete one left
    // behind. The marks are shared with other downloads and are replaced only when there is
    // something to wait for.
    player.state.awaitingHome = missing;
    if (missing) player.state.download = marks;
    player.Report(Continued("loaded the home " + Shown(path) + " (" + Count(HomeObjectCount(), "object") +
                                (missing ? "; its missing parts are being downloaded)" : ")"),
                            unsaved));
    return StepResult::Done;
}

// Reads the room from the file, lets KVRTask put it into the hand, names it and drops it. Levels
// and objects are counted before and after, and the differences tell what the room brought along.
StepResult PlayMerge(Player& player, const SessionStep& step, float) {
    if (!HomeManager(player)) return StepResult::Failed;
    const PString path = InHomes(step);
    int32_t roomId = 0;
    Pyx::ConfigData* room = nullptr;
    if (!KVRHome::GetRoomIDFromHomeFile(path, roomId, room) || !room)
        return player.Fail("merge " + Shown(path) + ": " + NoRoomCause(path));
    // GetRoomIDFromHomeFile leaves the room's data to the caller. Owning it here frees it on each
    // return below, and MergeRoom is only lent a reference.
    std::unique_ptr<Pyx::ConfigData> owned(room);
    // The room comes into the hand like an inserted component, and is let go.
    KVRHome* home = CurrentHome();
    const uint32_t levels = home ? home->GetNumLevels() : 1;
    const std::size_t records = home ? home->GetObjectCount() : 0;
    GetTask()->MergeRoom(roomId, *owned);
    KVRDraggingInterface* dragging = DraggingInterface();
    Pyx::AutoReference<KVRObject> object(dragging ? dragging->GetCarriedObject() : nullptr);
    // The room is named after its file, as the plan labels it.
    if (object && object->GetObjectDisplayName().Length() == 0)
        object->SetObjectDisplayName(PString(std::u16string_view(RoomName(step.file))));
    // The order of the test matters: without a dragging interface `object` is null, so Drop is
    // never reached through a null pointer.
    if (!object || !dragging->Drop())
        return player.Fail("merge of room " + std::to_string(roomId) + " refused: " + player.Why());
    player.state.insertedId = object->GetLocalUniqueID();
    // The room stands on the level worked on; the levels its objects needed came on top.
    std::string added;
    home = CurrentHome();
    const uint32_t now = home ? home->GetNumLevels() : levels;
    // Lists the new levels counted from 1. Going from 1 level to 4 gives "2, 3 and 4", and from 1
    // to 2 just "2"; the prefix below then picks "levels" or "level".
    for (uint32_t level = levels + 1; level <= now; ++level)
        added += (level == levels + 1 ? "" : level == now ? " and " : ", ") + std::to_string(level);
    if (!added.empty()) added = "; it added level" + std::string(now - levels > 1 ? "s " : " ") + added;
    // The counts are unsigned, so the subtraction is done only when the number grew; otherwise it
    // would wrap round to a huge value.
    const std::size_t came = home && home->GetObjectCount() > records ? home->GetObjectCount() - records : 0;
    player.Report("merged room " + std::to_string(roomId) + " from " + Shown(path) + " (on level " +
                  std::to_string(object->GetLevelNumber() + 1) + added + ": " + LevelWords() + "): the room and its " +
                  Count(came, "object") + " came in; the home holds " + Count(HomeObjectCount(), "object"));
    return StepResult::Done;
}

// Appends plain records to the home's object list. No live KVRObject is made and nothing passes
// through the hand, which is what sets this step apart from insert and merge.
StepResult PlayAddObjects(Player& player, const SessionStep& step, float) {
    KVRHome* home = CurrentHome();
    if (!home) return player.Fail("add-objects: there is no home yet");
    const int32_t count = step.integers[0], component = step.integers[1];
    std::vector<KVRHomeObject>& objects = home->GetObjects();
    objects.reserve(objects.size() + static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        KVRHomeObject object;
        object.id = KVRObject::NewLocalUniqueID();
        object.assetId = component;
        // The remainder picks the place in a row and the whole division picks the row. Object 401
        // is the second of the second row: x = 1 + 0.5 = 1.5 and z = -1 - 0.25 = -1.25.
        object.position[0] = static_cast<float>(i % 400) + 0.5f;
        object.position[2] = -static_cast<float>(i / 400) - 0.25f;
        objects.push_back(std::move(object));
    }
    player.Report("added " + Count(static_cast<std::size_t>(count), "object") + " of component " +
                  std::to_string(component) + "; the home holds " + Count(HomeObjectCount(), "object"));
    return StepResult::Done;
}

// Call it right after a save that landed: the file names come from the manager's last save report,
// but the object count is that of the home as it stands now.
std::string SavedTo(const KVRHomeManager& manager) {
    const KVRHomeManager::SaveReport& save = manager.GetLastSave();
    const auto shown = [](const std::u16string& file) { return Shown(PString(std::u16string_view(file))); };
    std::string line = shown(save.file) + " (" + Count(HomeObjectCount(), "object") + ")";
    if (!save.linkedFile.empty()) line += "; the link names " + shown(save.linkedFile) + ", which holds it now";
    for (std::size_t i = 0; i < save.removed.size(); ++i)
        line += (i == 0 ? "; deleted " : " and ") + shown(save.removed[i]);
    if (!save.removed.empty()) line += " of an earlier save";
    if (save.otherNames != 0)
        line += "; " + Count(save.otherNames, "other name") + " (hard link" + (save.otherNames == 1 ? "" : "s") +
                ") of the earlier file " + (save.otherNames == 1 ? "keeps" : "keep") + " the earlier home";
    return line;
}

StepResult PlaySave(Player& player, const SessionStep& step, float) {
    KVRHomeManager* manager = HomeManager(player);
    if (!manager) return StepResult::Failed;
    const PString path = InHomes(step);
    // Whatever result is not Saved fails the step, so SavedTo reads the report of a save that
    // landed.
    if (manager->SaveHome(path, false) != KVRHomeSaveResult::Saved) return player.Fail("save to " + Shown(path) + " failed: " + player.Why());
    player.Report("saved the home to " + SavedTo(*manager));
    return StepResult::Done;
}

}  // namespace velmora::ui
