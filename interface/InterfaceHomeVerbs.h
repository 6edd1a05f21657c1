// Home files through the home manager. Session files name plain files, which always lie in
// the homes folder.
//   new, load, save  the home manager; a home `load` finds incomplete has its missing parts
//                    downloaded, as the user agreeing (wait-download awaits them)
//   add-objects      many objects at once, straight into the home model
//   merge            the rooms of a room file through KVRTask::MergeRoom, let go like an
//                    inserted component
#pragma once

#include <string>

#include "interface/InterfaceVerbs.h"

class KVRHomeManager;

namespace velmora::ui {

StepResult PlayNew(Player& player, const SessionStep& step, float seconds);
StepResult PlayLoad(Player& player, const SessionStep& step, float seconds);
StepResult PlayMerge(Player& player, const SessionStep& step, float seconds);
StepResult PlaySave(Player& player, const SessionStep& step, float seconds);
// add-objects <count> <component>: that many objects of the component join the home at
// once, in rows of 400 a metre apart, as placed objects are saved (each its fresh id).
StepResult PlayAddObjects(Player& player, const SessionStep& step, float seconds);

// What a save that landed wrote, for its line: the file written and its object count, the
// file a link of that name led the save to, the files of an earlier save it deleted, and
// the earlier file's other hard links, which keep the earlier home:
// "/h/A.home (2 objects); deleted /h/A.terrain of an earlier save".
std::string SavedTo(const KVRHomeManager& manager);

}  // namespace velmora::ui
