// Home sharing and video upload.
//   share-upload  the home manager shares the home (a login is needed); the code comes
//                 with HomeShareUploaded
//   share-fetch   the home manager fetches a shared home into the home-share folder and
//                 loads it
// Both wait, frame by frame, while their requests run beside the program (the window
// goes on; Escape stops a wait that shows, and the step then fails saying so).
//   upload-video  UploadVideoRequest (a file of <documents>/Velmora/Videos) to the
//                 message handler
//   wait-video    awaits its UploadVideoResponse; an answer other than success fails
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayShareUpload(Player& player, const SessionStep& step, float seconds);
StepResult PlayShareFetch(Player& player, const SessionStep& step, float seconds);
StepResult PlayUploadVideo(Player& player, const SessionStep& step, float seconds);
StepResult PlayWaitVideo(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
