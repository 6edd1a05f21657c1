// The verbs of the session language at work. RunStep hands a step to its verb's function;
// each verb's function lies with the others of its concept:
//   InterfaceComponentVerbs.h  insert, wait-download, set-slot
//   InterfaceHomeVerbs.h       new, load, merge, save
//   InterfaceCommandVerbs.h    the main task's commands and queries, undo and redo, wait, quit
//   InterfaceOptionVerbs.h     options, get-option, set-option
//   InterfaceOutputVerbs.h     print, screenshot, slideshow, dialog
//   InterfaceSharingVerbs.h    share-upload, share-fetch, upload-video, wait-video
//   InterfaceUnitTestVerbs.h   unit-tests
//   InterfaceInputVerbs.h      key, type, move, click, drag, wheel, window, resize
//   InterfaceModelVerbs.h      search, paint, quick-save, quick-load, save-room,
//                              cancel-download, camera, add-level, remove-level,
//                              accept-restart, accept-update, hide-message, test-suite
// Every verb's function has the shape
//   StepResult PlayName(Player& player, const SessionStep& step, float seconds)
// (`seconds`: the frame's time) and reads its arguments from the step's typed fields.
//
// A new verb: its Kind (InterfaceSession.h), its row in the verb table
// (InterfaceSession.cpp), its function in its concept's header and source, and its case in
// RunStep (InterfaceVerbs.cpp). RunStep's switch has no default: the build refuses a Kind
// without its case.
//
// Below RunStep: the small helpers the verb files and the player share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <map>

#include "Pyx/PyxBasis/PyxPString.h"
#include "interface/InterfacePlayer.h"

class KVRDraggingInterface;
class KVRObject;
class KVRHome;
class KVRHomeManager;
class KVRWorldManager;

namespace Pyx {
class LogClient;
}

namespace velmora::ui {

StepResult RunStep(Player& player, const SessionStep& step, float seconds);

// The stand-in's log channel "Interface" (its reports, level 3, go through).
Pyx::LogClient* InterfaceLog();
// A count with its noun, singular or plural: "1 object", "2 objects".
std::string Count(std::size_t n, const std::string& noun);
std::string Text(const Pyx::PString& text);
Pyx::PString P(const std::string& text);
// A path of the program (a Windows path text or a path of this machine) as this machine
// writes it.
std::string Shown(const Pyx::PString& path);
KVRDraggingInterface* DraggingInterface();
// The object `id` names as the user knows it, standing in the home: a crate that gave way
// to its component names that component, and `id` follows it. Null when no object of that
// id stands in the home (it was deleted, undone or never placed); then `id` is the last
// one followed.
KVRObject* PlacedObject(Pyx::PString& id);
// The object of the home whose id or name (else its component's name) is `words`, made a
// live object when it is one of the home's file not reached yet (KVRHome::ReachObject).
// Empty on success; otherwise why none was taken (no such object; a name several objects
// share, with their ids to choose from).
std::string ObjectNamed(const std::string& words, KVRObject*& object);
// The words that name an object to the user: its name, else its component's name, else its
// id; the id goes beside the words ("Pine Table (obj-4)") where another object of the
// home has the same words.
std::string ObjectWords(KVRObject* object);
// The component an object is or will be: a crate's is the one whose files it waits for.
int32_t ComponentOf(KVRObject* object);
// An object's words, with "(a crate waiting for component N)" for a crate.
std::string ObjectAndCrateWords(KVRObject* object);
// How many objects the current home holds, its own and those placed in the world (what a
// save writes); 0 before the core is up.
std::size_t HomeObjectCount();
// The levels of the current home as the plan numbers them, from 1: "working on level 2 of
// 3" (empty without a home).
std::string LevelWords();
// The record versions of the installed components the current home holds (all but
// `except`), by component number.
std::map<int32_t, int32_t> HomeRecordVersions(int32_t except);
// In words, which of `before` (HomeRecordVersions) have a newer record now.
std::string NewerRecords(const std::map<int32_t, int32_t>& before);
// The home manager, or null after player.Fail when there is none or no homes folder, or
// (unless `whileDownloading`: a step that waits for the download or cancels it) while a
// home's missing parts download.
KVRHomeManager* HomeManager(Player& player, bool whileDownloading = false);
std::size_t NotificationCount();
// <documents>/Velmora/<name> (empty without a documents folder).
std::filesystem::path DocumentsFolder(const char* name);

}  // namespace velmora::ui
