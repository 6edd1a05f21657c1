// The home renderer's resources and the renderer object, one of each per
// process. The renderer keeps the occlusion switch that a debugging key flips.
#pragma once

class KVRRenderResources {
public:
    static KVRRenderResources* Get();

private:
    KVRRenderResources() = default;
};

class KVRRendererOriginal {
public:
    static KVRRendererOriginal* Get();

    bool GetOcclusionEnabled() const { return occlusion_; }
    void SetOcclusionEnabled(bool on) { occlusion_ = on; }

private:
    KVRRendererOriginal() = default;
    bool occlusion_ = true;
};
