// Home files through the home manager. Session files name plain files, which always lie in
// the homes folder.
//   new, load, save  the home manager; a home `load` finds incomplete has its missing parts
//                    downloaded, as the user agreeing (wait-download awaits them)
//   merge            the rooms of a room file through KVRTask::MergeRoom, let go like an
//                    inserted component
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayNew(Player& player, const SessionStep& step, float seconds);
StepResult PlayLoad(Player& player, const SessionStep& step, float seconds);
StepResult PlayMerge(Player& player, const SessionStep& step, float seconds);
StepResult PlaySave(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
