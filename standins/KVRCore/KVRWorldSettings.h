// The settings records the main program hands to the world's Init: the camera's, the
// terrain's (kept by the program for the whole run), the imposters' and the performance
// manager's, with the renderer switches that follow them.
#pragma once

#include <cstdint>
#include <string>

struct CameraSettings {
    float headHeight = 1.75f;
    uint8_t headWave = 1;
    uint8_t breathingCamera = 1;
    float maxSpeed = 0.0f;
    float maxAngularSpeed = 0.0f;
    float keyMouseMaxSpeed = 0.0f;
    float keyMouseMaxAngularSpeed = 0.0f;
};

struct TerrainSettings {
    float timeOfDay = 0.0f;
    float timeZone = 0.0f;
    float longitude = 0.0f;
    float latitude = 0.0f;
    bool gridVisible = false;
};

struct ImposterViewportSettings {
    bool noRenderTexture = false;
    bool forceRenderTexture = false;
    bool hasMaxTexelsPerMeter = false;
    float maxTexelsPerMeter = 0.0f;
    bool disabled = false;
    bool hasMaxTextureSize = false;
    uint32_t maxTextureSize = 0;
};

struct PerformanceManagerSettings {
    bool hasTargetFps = false;
    float targetFps = 20.0f;
    bool lowOnHigh = false;
    bool hasViewportScale = false;
    float viewportScale = 0.0f;
    bool disabled = false;
    bool graph = false;
    int32_t geometryQuality = 0;
    int32_t optimizeFor = 0;
    int32_t materialShaderLevel = 0;
    bool degradedRenderer = false;
};

// The imposters' default texel density when the options give none.
struct KVRImposter {
    static constexpr float maxTexelsPerMeter = 64.0f;
};

struct KVRWorldSettings {
    CameraSettings camera;
    const TerrainSettings* terrain = nullptr;  // the program's, alive for the run
    bool reflectPlane = false;
    ImposterViewportSettings imposters;
    PerformanceManagerSettings performance;
    bool autoCalculateLightmaps = false;
    std::u16string lightmapQuality;
    bool reflectCube = false;
    bool shadowmap = false;
    bool shadowmapAnimated = false;
    bool debugViewport = false;
};
