/*
 * Owns the single debug control through a file-level pointer and appends each requested console or
 * graph to its panel list.
 */
#include "standins/PyxDiagnostics/PyxDebugControl.h"

namespace Pyx {

namespace {
DebugControl* g_control = nullptr;
}

DebugControl* DebugControl::CreateDebugControl(RenderKernel* kernel) {
    // While a control exists, the kernel passed here is ignored and the first one stays.
    if (!g_control)
        g_control = new DebugControl(kernel);
    return g_control;
}

void DebugControl::DestroyDebugControl() {
    delete g_control;
    // Clearing the pointer makes a second destroy harmless and lets a later create build a new
    // control.
    g_control = nullptr;
}

DebugControl* DebugControl::Get() { return g_control; }

void DebugControl::CreateConsole(const char16_t* name, int32_t x, int32_t y, int32_t width, int32_t height, float alpha,
                                 bool showing, bool collecting) {
    panels_.push_back(Panel{Kind::Console, name ? name : u"", x, y, width, height, alpha, showing, collecting});
}

void DebugControl::CreateGraph(const char16_t* name, int32_t x, int32_t y, int32_t width, int32_t height, bool showing,
                               bool collecting) {
    // Graphs take no opacity from the caller and are recorded as fully opaque.
    panels_.push_back(Panel{Kind::Graph, name ? name : u"", x, y, width, height, 1.0f, showing, collecting});
}

}  // namespace Pyx
