// What the program shows or puts out.
//   print       KVRPrinter::PrintBitmap of the home's preview (else the screen); the print
//               stand-in writes the pages as PNG files
//   screenshot  the render kernel's dump; the display's read-back is written to
//               <documents>/Velmora/Screenshots
//   slideshow   KVRSlideshow over the "Slides" resource database, played on the frame clock
//               for the step's seconds; each slide change (and the tip) is reported with its
//               time; `quick` starts it with QuickInit (only the compulsory slide)
//   dialog      a message box over the frame the GDI dialog utility keeps
#pragma once

#include "standins/Interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayPrint(Player& player, const SessionStep& step, float seconds);
StepResult PlayScreenshot(Player& player, const SessionStep& step, float seconds);
StepResult PlaySlideshow(Player& player, const SessionStep& step, float seconds);
StepResult PlayDialog(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
