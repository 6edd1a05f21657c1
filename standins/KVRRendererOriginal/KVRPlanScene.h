// What the renderer's plan of the home shows, read from the home model: the
// current home's objects and rooms (each a footprint at its position and turn,
// with its name), the crates waiting for their download, the selection, the
// levels, the camera, and the debug views the display has switched on. Two
// scenes compare equal exactly when their plans look the same, so the
// renderer draws only when the scene it reads differs from the last one.
//
// Coordinates are the home's, in metres: x to the east, z to the south (down
// on the plan); a yaw turns from +x towards +z, as KVRCamera's does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KVRWorldManager;
namespace Pyx {
class Display;
}

struct KVRPlanItem {
    enum Kind : uint8_t { Object, Crate, Room };
    std::u16string id;    // the object's local unique id
    std::u16string name;  // what the plan writes on it
    Kind kind = Object;
    float x = 0.0f, z = 0.0f;  // centre
    float yaw = 0.0f;
    float width = 1.0f, depth = 1.0f;  // along its own x and z
    bool selected = false;
    bool onCurrentLevel = true;
    bool operator==(const KVRPlanItem&) const = default;
};

struct KVRPlanScene {
    std::vector<KVRPlanItem> items;  // rooms first, then objects, each in the home's order
    uint32_t levels = 1;
    int32_t currentLevel = 0;
    float cameraX = 0.0f, cameraZ = 0.0f, cameraYaw = 0.0f, cameraFieldOfView = 1.0f;
    bool vertexNormals = false, triangleNormals = false, localAxes = false, renderStats = false;
    bool operator==(const KVRPlanScene&) const = default;
};

// The scene of `world` (null: an empty plan); the debug views from `display` (may be null).
KVRPlanScene KVRReadPlanScene(KVRWorldManager* world, const Pyx::Display* display);
