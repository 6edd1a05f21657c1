#include "standins/KVRRendererOriginal/KVRPlanScene.h"

#include <cmath>

#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxGfx/PyxDisplay.h"

namespace {

// Objects the home model gives no size are drawn a metre square.
constexpr float kDefaultSize = 1.0f;

KVRPlanItem ItemOf(KVRObject& object, KVRObject* currentLevel) {
    KVRPlanItem item;
    item.id = std::u16string(object.GetLocalUniqueID().View());
    item.name = std::u16string(object.GetObjectDisplayName().View());
    if (item.name.empty()) item.name = item.id;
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
    item.onCurrentLevel = currentLevel == nullptr || object.GetLevel() == currentLevel;
    return item;
}

}  // namespace

KVRPlanScene KVRReadPlanScene(KVRWorldManager* world, const Pyx::Display* display) {
    KVRPlanScene scene;
    if (display) {
        scene.vertexNormals = display->GetVertexNormalsMode();
        scene.triangleNormals = display->GetTriangleNormalsMode();
        scene.localAxes = display->GetLocalAxesMode();
    }
    if (const Pyx::DebugControl* debug = Pyx::DebugControl::Get()) scene.renderStats = debug->IsRenderStatsShown();
    if (!world) return scene;

    KVRHome* home = world->GetHome();
    scene.levels = home->GetNumLevels();
    scene.currentLevel = home->GetCurrentLevelInt();
    const KVRCamera& camera = world->GetCamera();
    scene.cameraX = camera.position.x;
    scene.cameraZ = camera.position.z;
    scene.cameraYaw = camera.yaw;
    scene.cameraFieldOfView = camera.fieldOfView;

    // The objects read from the home's file, then those the user placed; rooms go first.
    std::vector<KVRPlanItem> rooms;
    for (const KVRHomeObject& object : home->GetObjects()) {
        KVRPlanItem item;
        item.id = object.id;
        item.name = object.name.empty() ? object.id : object.name;
        item.kind = object.room ? KVRPlanItem::Room : KVRPlanItem::Object;
        item.x = object.position[0];
        item.z = object.position[2];
        item.yaw = Pyx::Quaternion{object.turn[0], object.turn[1], object.turn[2], object.turn[3]}.GetEulerAngles().y;
        (item.kind == KVRPlanItem::Room ? rooms : scene.items).push_back(std::move(item));
    }
    KVRObject* root = world->GetRootObject();
    for (KVRObject* placed : root->GetChildren()) {
        KVRPlanItem item = ItemOf(*placed, nullptr);
        (item.kind == KVRPlanItem::Room ? rooms : scene.items).push_back(std::move(item));
    }
    scene.items.insert(scene.items.begin(), rooms.begin(), rooms.end());
    return scene;
}
