// Render kernel stand-in. Init reads the render options of the OS's option set
// ("render" with its first element naming the interface: DirectX9 gives the
// Direct3D 9 type 5, anything else OpenGL; "width", "height"; "windowed"), makes
// the display, and without "windowed" lets the display selector choose a full-
// screen mode. Update counts frames, presents the display's frame and advances
// playing movies. DumpScreen writes the display's frame as the PNG file
// "Screenshot<n>.png" in the dump folder (n: the first free number from the count of
// this run's dumps plus 1, so no earlier screenshot is replaced), the folder made when
// missing; without a folder, or when the file cannot be written, it answers
// false (the reason in GetDumpError). The texture manager keeps its two settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "standins/PyxGfx/PyxDisplay.h"

namespace Pyx {

class OS;

class TextureManager {
public:
    void ResetAnisotropy() { ++anisotropyResets_; }
    void SetGlobalSkipLevels(uint32_t levels) { skipLevels_ = levels; }
    uint32_t GetGlobalSkipLevels() const { return skipLevels_; }
    uint32_t GetAnisotropyResets() const { return anisotropyResets_; }

private:
    uint32_t skipLevels_ = 0;
    uint32_t anisotropyResets_ = 0;
};

class RenderKernel {
public:
    RenderKernel(void* sceneGraph, float version, bool flag);
    ~RenderKernel();
    RenderKernel(const RenderKernel&) = delete;
    RenderKernel& operator=(const RenderKernel&) = delete;

    bool Init(OS* os, DisplaySelector* selector);
    void Update(float seconds);
    Display* GetDisplay() const { return display_.get(); }
    TextureManager* GetTextureManager() { return &textures_; }
    bool DumpScreen(bool flag);
    void SetDumpFolder(const std::filesystem::path& folder) { dumpFolder_ = folder; }
    // The file of the last dump that was written, and why the last dump failed.
    const std::filesystem::path& GetLastDump() const { return lastDump_; }
    const std::string& GetDumpError() const { return dumpError_; }

    // What tests read back.
    uint32_t GetUpdateCount() const { return updates_; }
    uint32_t GetScreenDumps() const { return dumps_; }
    // Makes the next Init fail (a machine without a usable display).
    static void FailNextInit(bool fail);

private:
    std::unique_ptr<Display> display_;
    TextureManager textures_;
    uint32_t updates_ = 0;
    uint32_t dumps_ = 0;
    std::filesystem::path dumpFolder_;
    std::filesystem::path lastDump_;
    std::string dumpError_;
};

// Global render switches.
class Portal {
public:
    static void SetEnableGlobalStencil(bool on);
    static bool GetEnableGlobalStencil();
};

// A layer that clears the frame; kept in creation order.
class ClearLayer {
public:
    ClearLayer(const char16_t* name, int32_t order, bool enabled) : order_(order), enabled_(enabled) { (void)name; }
    int32_t GetOrder() const { return order_; }
    bool IsEnabled() const { return enabled_; }

private:
    int32_t order_;
    bool enabled_;
};

}  // namespace Pyx
