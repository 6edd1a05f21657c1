// The home model's remaining actions and the program's requests, as a user meets them:
//   search <words>            the catalogue's keyword search (KVRCatalogueSearch.h); the
//                             matching components by name, best first
//   paint <slot> <material>   the paintbrush (KVRPaintbrush.h) on the object placed last: a
//                             material whose files are missing shows the checkerboard and the
//                             step waits until the download put the material in its place
//   quick-save, quick-load    the home manager's quick save and quick load ("QuickSave.home");
//   save-room <file>          its room file of the current home. Each waits while a download
//                             of a home's missing parts runs (the home manager refuses then);
//                             a quick load that finds parts missing has them downloaded, as
//                             `load` does (wait-download awaits them)
//   cancel-download           cancels the download of a loaded home's missing parts and
//                             waits for the download to end
//   camera <mode>             the world camera's mode: orbit, plan, overhead (rooms are
//                             placed in these two) or walk
//   add-level, remove-level   a level on top of the home, or the current level away
//   accept-restart            the user agrees to the restart the program asked for: the
//                             restart helper starts when the program ends
//   accept-update <file>      the user agrees to install an update: the patch program starts
//                             with the file when the program ends, which asks to be restarted
//   hide-message              the persistent message is hidden (the step waits until the
//                             program's request reaches the user interface)
//   test-suite <name>         the unit tests of one suite of the test plug-ins
//   open-link <file>          opens a link file of the homes folder as the user does (the main
//                             task reads it; the interface acts on the link it sends) and
//                             waits until the link was acted on; a product's download is
//                             then the one `wait-download` awaits
// Each reports what happened in one line; a refusal fails the step with its cause.
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlaySearch(Player& player, const SessionStep& step, float seconds);
StepResult PlayPaint(Player& player, const SessionStep& step, float seconds);
StepResult PlayHomeFile(Player& player, const SessionStep& step, float seconds);
StepResult PlayCancelDownload(Player& player, const SessionStep& step, float seconds);
StepResult PlayCamera(Player& player, const SessionStep& step, float seconds);
StepResult PlayLevels(Player& player, const SessionStep& step, float seconds);
StepResult PlayAccept(Player& player, const SessionStep& step, float seconds);
StepResult PlayHideMessage(Player& player, const SessionStep& step, float seconds);
StepResult PlayTestSuite(Player& player, const SessionStep& step, float seconds);
StepResult PlayOpenLink(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
