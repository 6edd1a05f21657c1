#include "standins/KVRRendererOriginal/KVRPlanScene.h"

#include <cmath>

#include "standins/KVRCore/KVRCatalogueSearch.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxParticle.h"

namespace {

// Objects the home model gives no size are drawn a metre square.
constexpr float kDefaultSize = 1.0f;

// What the plan writes on an object: its name, else its component's name, else its id.
std::u16string Label(std::u16string_view name, int32_t componentId, const std::u16string& id) {
    if (!name.empty()) return std::u16string(name);
    KVRCore* core = GetCore();
    const Pyx::PString component = KVRComponentName(core ? core->GetLocalQueryGroup() : nullptr, componentId);
    return component.Length() != 0 ? std::u16string(component.View()) : id;
}

// `currentLevel`: the level the user works on; objects of other levels are drawn faint.
KVRPlanItem ItemOf(KVRObject& object, int32_t currentLevel) {
    KVRPlanItem item;
    item.id = std::u16string(object.GetLocalUniqueID().View());
    item.name = Label(object.GetObjectDisplayName().View(), object.GetComponentID(), item.id);
    item.kind = object.IsType(KVRObject::RoomType)    ? KVRPlanItem::Room
                : object.IsType(KVRObject::CrateType) ? KVRPlanItem::Crate
                                                      : KVRPlanItem::Object;
    const Pyx::Vector3 at = object.GetParticle()->GetGlobalPosition();
    item.x = at.x;
    item.z = at.z;
    item.yaw = object.GetParticle()->GetGlobalOrientation().GetEulerAngles().y;
    item.width = item.depth = kDefaultSize;
    if (item.kind == KVRPlanItem::Crate) {
        const Pyx::Vector3 extents = static_cast<KVRCrate&>(object).GetBoxExtents();
        if (extents.x > 0.0f && extents.z > 0.0f) {
            item.width = extents.x;
            item.depth = extents.z;
        }
    }
    item.selected = object.IsSelected();
    item.onCurrentLevel = object.GetLevelNumber() == currentLevel;
    return item;
}

// The debug views the display and the debug control have switched on.
template <class Into>
void ReadDebugViews(const Pyx::Display* display, Into& into) {
    if (display) {
        into.vertexNormals = display->GetVertexNormalsMode();
        into.triangleNormals = display->GetTriangleNormalsMode();
        into.localAxes = display->GetLocalAxesMode();
    }
    if (const Pyx::DebugControl* debug = Pyx::DebugControl::Get()) into.renderStats = debug->IsRenderStatsShown();
}

// The home's levels and the camera.
template <class Into>
void ReadLevelsAndCamera(KVRWorldManager& world, Into& into) {
    const KVRHome* home = world.GetHome();
    into.levels = home->GetNumLevels();
    into.currentLevel = home->GetCurrentLevelInt();
    const KVRCamera& camera = world.GetCamera();
    into.cameraX = camera.position.x;
    into.cameraZ = camera.position.z;
    into.cameraYaw = camera.yaw;
    into.cameraFieldOfView = camera.fieldOfView;
}

}  // namespace

KVRPlanStamp KVRReadPlanStamp(KVRWorldManager* world, const Pyx::Display* display) {
    KVRPlanStamp stamp;
    ReadDebugViews(display, stamp);
    stamp.world = world;
    if (!world) return stamp;
    stamp.modelChanges = KVRWorldManager::GetChangeCount();
    stamp.particleChanges = Pyx::Particle::GetChangeCount();
    stamp.homeObjects = world->GetHome()->GetObjects().data();
    stamp.homeObjectCount = world->GetHome()->GetObjects().size();
    ReadLevelsAndCamera(*world, stamp);
    return stamp;
}

KVRPlanStamp KVRReadPlanStamp(const Pyx::Display* display) { return KVRReadPlanStamp(CurrentWorld(), display); }
KVRPlanScene KVRReadPlanScene(const Pyx::Display* display) { return KVRReadPlanScene(CurrentWorld(), display); }

KVRPlanScene KVRReadPlanScene(KVRWorldManager* world, const Pyx::Display* display) {
    KVRPlanScene scene;
    ReadDebugViews(display, scene);
    if (!world) return scene;

    KVRHome* home = world->GetHome();
    ReadLevelsAndCamera(*world, scene);

    // The objects read from the home's file, then those the user placed; rooms go first.
    std::vector<KVRPlanItem> rooms;
    for (const KVRHomeObject& object : home->GetObjects()) {
        KVRPlanItem item;
        item.id = object.id;
        item.name = Label(object.name, object.room ? 0 : object.assetId, object.id);
        item.kind = object.room ? KVRPlanItem::Room : KVRPlanItem::Object;
        item.x = object.position[0];
        item.z = object.position[2];
        item.yaw = Pyx::Quaternion{object.turn[0], object.turn[1], object.turn[2], object.turn[3]}.GetEulerAngles().y;
        item.onCurrentLevel = object.level == scene.currentLevel;
        (item.kind == KVRPlanItem::Room ? rooms : scene.items).push_back(std::move(item));
    }
    // Placed objects hang from the world's root; each keeps the level it was placed on.
    KVRObject* root = world->GetRootObject();
    for (KVRObject* placed : root->GetChildren()) {
        KVRPlanItem item = ItemOf(*placed, scene.currentLevel);
        (item.kind == KVRPlanItem::Room ? rooms : scene.items).push_back(std::move(item));
    }
    scene.items.insert(scene.items.begin(), rooms.begin(), rooms.end());
    return scene;
}
