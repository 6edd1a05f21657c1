// What the program shows or puts out.
//   print       KVRPrinter::PrintBitmap of the plan drawn at the printer page's resolution
//               (KVRRenderResources::GetPagePicture; else the home's preview, else the screen); with
//               "view" KVRPrinter::OnPrint, the renderer's print of what the window shows;
//               the print stand-in writes the pages as PNG files
//   screenshot  the render kernel's dump of the plan the window shows, a PNG file in
//               <documents>/Velmora/Screenshots
//   slideshow   KVRSlideshow over the "Slides" resource database, played on the frame clock
//               for the step's seconds; each slide change (and the tip) is reported with its
//               time; `quick` starts it with QuickInit (only the compulsory slide)
//   dialog      a message box over the frame the GDI dialog utility keeps, whose window
//               hook paints the window from it while the box is up
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayPrint(Player& player, const SessionStep& step, float seconds);
StepResult PlayScreenshot(Player& player, const SessionStep& step, float seconds);
StepResult PlaySlideshow(Player& player, const SessionStep& step, float seconds);
StepResult PlayDialog(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
