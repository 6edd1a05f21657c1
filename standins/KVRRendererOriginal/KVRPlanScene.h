// What the renderer's plan of the home shows, read from the home model: the
// current home's objects and rooms (each a footprint at its position and turn,
// with its name), the crates waiting for their download, the selection, the
// levels, the camera, and the debug views the display has switched on. Two
// scenes compare equal exactly when their plans look the same, so the
// renderer draws only when the scene it reads differs from the last one.
//
// Reading a whole scene costs time in proportion to the home; the plan's stamp
// (KVRPlanStamp) does not: it is made of the home model's change count, the scene
// particles' change count, the camera, the levels and the debug views, and the
// renderer reads the scene only when the stamp moved. What it reads then is what
// changed: KVRLivePlanScene keeps the scene with the home model as a watcher of its
// objects (KVRObjectWatcher), updates the items of the objects that changed in place,
// removes and appends the items of objects taken away and placed, and reads the
// whole home again only when another home, level or world is shown. It also keeps a
// spatial index of the items (a grid of 2 m cells, items larger than a cell apart;
// built at the first pick after a whole read), so that picking looks at the items
// near the point, not at the whole home. A record the home model made a live object of
// (KVRHome::ReachObject) keeps its item, hidden, while the object's item is appended
// as any placed object's is. This
// file and KVRPlanScene.cpp are the only part of the renderer that knows the home
// model's classes.
//
// An item's id and name are views of the home model's texts (the object's interned
// id and name, the home's record), not copies: a scene is valid until the home model
// next changes, and the live scene is brought up to date before it is read (and never
// compares its old items, whose texts may be gone).
//
// Coordinates are the home's, in metres: x to the east, z to the south (down
// on the plan); a yaw turns as the model's turns about the vertical axis do:
// from +z towards +x (the camera's sense, KVRCamera), so an object's own +z
// (its front) and the camera's line of sight agree for one yaw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KVRWorldManager;
namespace Pyx {
class Display;
}

struct KVRPlanItem {
    enum Kind : uint8_t { Object, Crate, Room };
    std::u16string_view id;    // the object's local unique id
    std::u16string_view name;  // what the plan writes on it
    Kind kind = Object;
    float x = 0.0f, z = 0.0f;  // centre
    float yaw = 0.0f;
    float width = 1.0f, depth = 1.0f;  // along its own x and z
    bool selected = false;
    bool flipped = false;  // mirrored across its own z axis (the plan marks it)
    bool onCurrentLevel = true;
    // A record of the home's file whose live object the plan shows in its place (neither
    // drawn nor picked).
    bool hidden = false;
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

// What says whether the scene may have changed, read in constant time. Equal
// stamps: the scene read for the first is still the scene.
struct KVRPlanStamp {
    const KVRWorldManager* world = nullptr;
    uint64_t modelChanges = 0;     // KVRWorldManager::GetChangeCount
    uint64_t particleChanges = 0;  // Pyx::Particle::GetChangeCount
    const void* homeObjects = nullptr;  // the home's own objects: where they are held, and how many
    std::size_t homeObjectCount = 0;
    uint32_t homeDeletes = 0;  // KVRHome::GetDeleteCount: the home emptied or loaded
    uint32_t levels = 0;
    int32_t currentLevel = 0;
    float cameraX = 0.0f, cameraZ = 0.0f, cameraYaw = 0.0f, cameraFieldOfView = 0.0f;
    bool vertexNormals = false, triangleNormals = false, localAxes = false, renderStats = false;
    bool operator==(const KVRPlanStamp&) const = default;
};

// The scene of `world` (null: an empty plan); the debug views from `display` (may be null).
KVRPlanScene KVRReadPlanScene(KVRWorldManager* world, const Pyx::Display* display);
KVRPlanStamp KVRReadPlanStamp(KVRWorldManager* world, const Pyx::Display* display);
// The same for the core's current world (GetCore's world manager; none: an empty plan).
KVRPlanScene KVRReadPlanScene(const Pyx::Display* display);
KVRPlanStamp KVRReadPlanStamp(const Pyx::Display* display);

// The scene of the core's current world, kept up to date in place (see the top).
class KVRLivePlanScene {
public:
    KVRLivePlanScene();
    ~KVRLivePlanScene();
    KVRLivePlanScene(const KVRLivePlanScene&) = delete;
    KVRLivePlanScene& operator=(const KVRLivePlanScene&) = delete;

    // Brings the scene up to date with the core's world and `display`'s debug views
    // (may be null); false when nothing of it changed (nothing was placed, taken away or
    // touched, and the scene's own fields are the same).
    bool Update(const Pyx::Display* display);
    const KVRPlanScene& GetScene() const;
    // The item at the home's point (x, z) on the current level: objects before rooms,
    // the last drawn first; null when none. As of the last Update.
    const KVRPlanItem* ItemAt(float x, float z);
    // Where `item` (one of the scene's) comes from among the home's own objects (its index
    // in KVRHome::GetObjects), or -1 for an object placed in the home model.
    std::ptrdiff_t RecordIndexOf(const KVRPlanItem* item) const;
    // How often Update read the whole home, and how many items it read one by one.
    uint32_t GetWholeReads() const;
    uint64_t GetItemReads() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
