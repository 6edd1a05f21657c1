// The preferences, through the options provider of the service provider manager.
//   options     lists every preference with its value
//   get-option  one preference's value
//   set-option  a value the provider accepts (saved in the settings); another is refused
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayOptions(Player& player, const SessionStep& step, float seconds);
StepResult PlayGetOption(Player& player, const SessionStep& step, float seconds);
StepResult PlaySetOption(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
