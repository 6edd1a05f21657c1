// Components placed by the session and the downloads they wait for.
//   insert         KVRTask::InsertComponent, then let go through the dragging interface
//                  where the step says; a crate stands in while the files are missing
//   set-slot       a component in an object's slot ("last": the object inserted last),
//                  through the program's service provider manager, which puts a crate
//                  there while the files are missing; a slot the object's component
//                  lacks, or a component it does not take, is refused first (from the
//                  records, the catalogue's while the files download)
//   wait-download  awaits, in turn, the missing parts of a home `load` found incomplete,
//                  the component of a slot's crate and the inserted crate's
//                  ComponentDownloadCompleted; with none of them it says so
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayInsert(Player& player, const SessionStep& step, float seconds);
StepResult PlaySetSlot(Player& player, const SessionStep& step, float seconds);
StepResult PlayWaitDownload(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
