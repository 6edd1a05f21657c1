// The tools of the main window; the current one is the main task's tool state.
#pragma once

#include <cstdint>

enum ToolIDs : int32_t {
    ToolMove = 0,
    ToolRotate = 1,
    ToolInteract = 2,
    ToolRuler = 3,
    ToolProtractor = 4,
    ToolEyedropper = 5,
    ToolPaintbrush = 6,
    ToolWrench = 7,
};
