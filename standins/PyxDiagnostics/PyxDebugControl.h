// Debug control stand-in: the on-screen statistics consoles and graphs of one
// render kernel. CreateDebugControl makes the process's one control (a second
// call answers the existing one), DestroyDebugControl ends it. Consoles and
// graphs are recorded with their place, size, opacity and switches so that a
// test can read back what the start-up created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Pyx {

class RenderKernel;

class DebugControl {
public:
    enum class Kind { Console, Graph };
    struct Panel {
        Kind kind;
        std::u16string name;
        int32_t x, y, width, height;
        float alpha;
        bool showing;
        bool collecting;
    };

    static DebugControl* CreateDebugControl(RenderKernel* kernel);
    static void DestroyDebugControl();
    // The control, or null when none exists.
    static DebugControl* Get();

    void CreateConsole(const char16_t* name, int32_t x, int32_t y, int32_t width, int32_t height, float alpha,
                       bool showing, bool collecting);
    void CreateGraph(const char16_t* name, int32_t x, int32_t y, int32_t width, int32_t height, bool showing,
                     bool collecting);
    void ToggleRenderStats() { renderStats_ = !renderStats_; }
    bool IsRenderStatsShown() const { return renderStats_; }

    RenderKernel* GetKernel() const { return kernel_; }
    const std::vector<Panel>& GetPanels() const { return panels_; }

private:
    explicit DebugControl(RenderKernel* kernel) : kernel_(kernel) {}
    RenderKernel* kernel_;
    bool renderStats_ = false;
    std::vector<Panel> panels_;
};

}  // namespace Pyx
