#include "standins/KVRRendererOriginal/KVRPlanScene.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "Pyx/PyxBasis/PyxMemoryAdvice.h"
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

// Component names met in one read of the whole home, found or not, so that a home of many
// objects of few components asks the catalogue once for each component in a read (one not
// installed yet is asked again by the next read).
using NamesRead = std::unordered_map<int32_t, Pyx::PString>;

// What the plan writes on an object: its name, else its component's name, else its id. A
// component's name found once stays interned for the run (the catalogue keeps it), so the
// view stays valid as long as the scene.
std::u16string_view Label(std::u16string_view name, int32_t componentId, std::u16string_view id,
                          NamesRead* read = nullptr) {
    if (!name.empty()) return name;
    if (componentId > 0) {
        const auto ask = [componentId] {
            KVRCore* core = GetCore();
            return KVRComponentName(core ? core->GetLocalQueryGroup() : nullptr, componentId);
        };
        Pyx::PString component;
        if (!read)
            component = ask();
        else if (auto [at, fresh] = read->try_emplace(componentId); fresh)
            component = at->second = ask();
        else
            component = at->second;
        if (component.Length() != 0) return component.View();
    }
    return id;
}

// The turn about the vertical axis (Quaternion::GetEulerAngles's y), without the other
// two angles; an unturned object costs no trigonometry.
float YawOf(const Pyx::Quaternion& q) {
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) return 0.0f;
    return std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

// `currentLevel`: the level the user works on; objects of other levels are drawn faint.
KVRPlanItem ItemOf(KVRObject& object, int32_t currentLevel, NamesRead* read = nullptr) {
    KVRPlanItem item;
    item.id = object.GetLocalUniqueID().View();
    item.name = Label(object.GetObjectDisplayName().View(), object.GetComponentID(), item.id, read);
    item.kind = object.IsType(KVRObject::RoomType)    ? KVRPlanItem::Room
                : object.IsType(KVRObject::CrateType) ? KVRPlanItem::Crate
                                                      : KVRPlanItem::Object;
    const Pyx::Vector3 at = object.GetParticle()->GetGlobalPosition();
    item.x = at.x;
    item.z = at.z;
    item.yaw = YawOf(object.GetParticle()->GetGlobalOrientation());
    item.width = item.depth = kDefaultSize;
    if (item.kind == KVRPlanItem::Crate) {
        const Pyx::Vector3 extents = static_cast<KVRCrate&>(object).GetBoxExtents();
        if (extents.x > 0.0f && extents.z > 0.0f) {
            item.width = extents.x;
            item.depth = extents.z;
        }
    }
    item.selected = object.IsSelected();
    item.flipped = object.IsFlipped();
    item.onCurrentLevel = object.GetLevelNumber() == currentLevel;
    return item;
}

// A record of the home's file.
KVRPlanItem ItemOf(const KVRHomeObject& object, int32_t currentLevel, NamesRead* read = nullptr) {
    KVRPlanItem item;
    item.id = object.id;
    item.name = Label(object.name, object.room ? 0 : object.assetId, item.id, read);
    item.kind = object.room ? KVRPlanItem::Room : KVRPlanItem::Object;
    item.x = object.position[0];
    item.z = object.position[2];
    item.yaw = YawOf(Pyx::Quaternion{object.turn[0], object.turn[1], object.turn[2], object.turn[3]});
    item.flipped = object.flipped;
    item.onCurrentLevel = object.level == currentLevel;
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

// Where an item comes from: the placed object or the home's record.
struct Source {
    const void* object = nullptr;
    bool placed = false;
};

// The spatial index's mark for an item kept apart from its grid (see below).
constexpr uint64_t kApart = ~uint64_t{0};

// Beside each item of a live scene: where it comes from and its cell in the index.
struct Slot {
    Source source;
    uint64_t cell = kApart;
};

// Every item of the world's home, rooms first, then objects, each in the home's order
// (the records read from the home's file, then the objects the user placed), appended to
// `scene`'s items; the slots of the items beside them in `slots` when asked (both keep
// the memory they had: a large home read again takes no fresh pages).
void ReadAll(KVRWorldManager& world, KVRPlanScene& scene, std::vector<Slot>* slots,
             std::vector<std::size_t>* recordRooms = nullptr) {
    KVRHome* home = world.GetHome();
    ReadLevelsAndCamera(world, scene);
    std::vector<KVRPlanItem> rooms;
    std::vector<Slot> roomSlots;
    const auto add = [&](const KVRPlanItem& item, Source source) {
        const bool room = item.kind == KVRPlanItem::Room;
        (room ? rooms : scene.items).push_back(item);
        if (slots) (room ? roomSlots : *slots).push_back(Slot{source, kApart});
    };
    const std::size_t count = home->GetObjects().size() + world.GetRootObject()->GetChildren().size();
    // Room taken afresh is made ready in one call (room kept from the last read is ready).
    const auto reserve = [count](auto& vector) {
        if (vector.capacity() >= vector.size() + count) return;
        vector.reserve(vector.size() + count);
        Pyx::AdvisePrefault(vector.data() + vector.size(), count * sizeof(vector[0]));
    };
    reserve(scene.items);
    if (slots) reserve(*slots);
    NamesRead names;
    const std::vector<KVRHomeObject>& records = home->GetObjects();
    const bool anyReached = home->HasReached();
    for (std::size_t i = 0; i < records.size(); ++i) {
        KVRPlanItem item = ItemOf(records[i], scene.currentLevel, &names);
        if (anyReached && home->IsReached(i)) item.hidden = true;
        if (recordRooms && records[i].room) recordRooms->push_back(i);
        add(item, Source{&records[i], false});
    }
    // Placed objects hang from the world's root; each keeps the level it was placed on.
    for (KVRObject* placed : world.GetRootObject()->GetChildren())
        add(ItemOf(*placed, scene.currentLevel, &names), Source{placed, true});
    if (!rooms.empty()) scene.items.insert(scene.items.begin(), rooms.begin(), rooms.end());
    if (slots && !roomSlots.empty()) slots->insert(slots->begin(), roomSlots.begin(), roomSlots.end());
}

// The model's turn about the vertical axis: its own +z (front) turns towards +x.
bool Contains(const KVRPlanItem& item, float x, float z) {
    const float c = std::cos(-item.yaw), s = std::sin(-item.yaw);
    const float dx = x - item.x, dz = z - item.z;
    const float u = dx * c + dz * s, v = -dx * s + dz * c;
    return item.onCurrentLevel && !item.hidden && std::fabs(u) <= item.width / 2 && std::fabs(v) <= item.depth / 2;
}

// The spatial index: a grid of square cells; an item no larger than a cell (its
// footprint reaches at most a cell from its centre) is kept in its centre's cell, so
// the items at a point are in the point's cell and its eight neighbours; larger items,
// and those too far out for the grid, are kept apart and always looked at. It is built
// when first picked from after a whole read (a frame needs none), then kept up to date.
// An entry is a placed object (its address) or a record's item (its place in the scene,
// odd: records keep their places until the next whole read).
constexpr float kCell = 2.0f;
constexpr float kGridReach = 1.0e6f;
uint64_t CellKey(int64_t column, int64_t row) {
    return static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32 | static_cast<uint32_t>(row);
}

uint64_t CellOf(const KVRPlanItem& item) {
    const float reach = std::hypot(item.width, item.depth) / 2;
    if (!(reach <= kCell) || !(std::fabs(item.x) < kGridReach) || !(std::fabs(item.z) < kGridReach)) return kApart;
    return CellKey(static_cast<int64_t>(std::floor(item.x / kCell)), static_cast<int64_t>(std::floor(item.z / kCell)));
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
    stamp.homeDeletes = world->GetHome()->GetDeleteCount();
    ReadLevelsAndCamera(*world, stamp);
    return stamp;
}

KVRPlanStamp KVRReadPlanStamp(const Pyx::Display* display) { return KVRReadPlanStamp(CurrentWorld(), display); }
KVRPlanScene KVRReadPlanScene(const Pyx::Display* display) { return KVRReadPlanScene(CurrentWorld(), display); }

KVRPlanScene KVRReadPlanScene(KVRWorldManager* world, const Pyx::Display* display) {
    KVRPlanScene scene;
    ReadDebugViews(display, scene);
    if (world) ReadAll(*world, scene, nullptr);
    return scene;
}

// ---------------------------------------------------------------- the live scene

struct KVRLivePlanScene::State final : KVRObjectWatcher {
    // What the scene was read from: another of these is another home to read whole.
    struct Shown {
        KVRWorldManager* world = nullptr;
        KVRHome* home = nullptr;
        KVRObject* root = nullptr;
        const void* records = nullptr;
        std::size_t recordCount = 0;
        uint32_t deletes = 0;
        int32_t currentLevel = 0;
        float rootPlace[7] = {};  // where the root stands and how it is turned: every placed object with it
        bool operator==(const Shown&) const = default;
    };

    KVRPlanScene scene;
    std::vector<Slot> slots;  // beside each item
    std::unordered_map<const void*, std::size_t> indexOf;  // placed objects' items
    std::unordered_map<uint64_t, std::vector<uintptr_t>> grid;
    std::vector<uintptr_t> apart;
    // The home's records that are rooms (their indices, in order) and how many items are
    // rooms, as of the last whole read: where a record's item stands.
    std::vector<std::size_t> recordRooms;
    std::size_t roomItems = 0;
    std::size_t reachedSeen = 0;  // of the home's reached records, those whose items are hidden
    bool indexed = false;
    std::size_t placedItems = 0;
    Shown shown;
    uint32_t wholeReads = 0;
    uint64_t itemReads = 0;

    // What changed since the last Update.
    bool whole = true;
    std::unordered_set<KVRObject*> touched;       // in place, or selected
    std::vector<KVRObject*> moved;                 // attached to or detached from the root, in order
    std::unordered_set<KVRObject*> movedSet;
    std::unordered_set<KVRObject*> detached;       // detached from the root
    std::unordered_set<const void*> gone;          // deleted (only compared, never followed)

    State() { KVRObject::AddWatcher(this); }
    ~State() { KVRObject::RemoveWatcher(this); }

    void ObjectChanged(Event event, KVRObject& object, KVRObject* parent) override {
        if (whole) return;  // everything is read again anyway
        // Unread for long (no frame drawn): reading the home again costs less than the changes.
        if (touched.size() + moved.size() + gone.size() > 2 * slots.size() + 1024) {
            whole = true;
            Forget();
            return;
        }
        switch (event) {
        case StateChanged:
            if (&object != shown.root) touched.insert(&object);  // (the root's own place is in Shown)
            break;
        case SelectionChanged: touched.insert(&object); break;
        case ChildAttached:
        case ChildDetached:
            if (parent != shown.root) break;
            if (movedSet.insert(&object).second) moved.push_back(&object);
            if (event == ChildDetached) detached.insert(&object);
            break;
        case ChildrenReordered:
            if (&object == shown.root) whole = true;
            break;
        case ObjectGone:
            if (&object == shown.root) whole = true;
            touched.erase(&object);
            movedSet.erase(&object);
            detached.erase(&object);
            gone.insert(&object);
            break;
        }
    }

    void Forget() {
        touched.clear();
        moved.clear();
        movedSet.clear();
        detached.clear();
        gone.clear();
    }

    uintptr_t Entry(std::size_t i) const {
        return slots[i].source.placed ? reinterpret_cast<uintptr_t>(slots[i].source.object) : uintptr_t{i} << 1 | 1;
    }
    void Index(std::size_t i) {
        if (!indexed) return;
        Slot& slot = slots[i];
        if (scene.items[i].hidden) return;
        slot.cell = CellOf(scene.items[i]);
        (slot.cell == kApart ? apart : grid[slot.cell]).push_back(Entry(i));
    }
    void Unindex(std::size_t i) {
        if (!indexed) return;
        const Slot& slot = slots[i];
        std::vector<uintptr_t>& cell = slot.cell == kApart ? apart : grid[slot.cell];
        const auto at = std::find(cell.begin(), cell.end(), Entry(i));
        if (at != cell.end()) {
            *at = cell.back();
            cell.pop_back();
        }
        if (cell.empty() && slot.cell != kApart) grid.erase(slot.cell);
    }
    // The item of the home's record `index`: rooms come first (the records', then the placed
    // ones'), then the records' objects in order.
    std::size_t ItemOfRecord(std::size_t index) const {
        const auto rooms = std::lower_bound(recordRooms.begin(), recordRooms.end(), index);
        if (rooms != recordRooms.end() && *rooms == index) return static_cast<std::size_t>(rooms - recordRooms.begin());
        return roomItems + index - static_cast<std::size_t>(rooms - recordRooms.begin());
    }
    // The records the home model made live objects of since the last look: their items go
    // (the objects' own items come as placed objects do, while they are in the home).
    void HideReached(bool& changed) {
        const std::vector<std::size_t>& order = shown.home->GetReachedOrder();
        for (; reachedSeen < order.size(); ++reachedSeen) {
            if (order[reachedSeen] >= shown.recordCount) continue;
            const std::size_t i = ItemOfRecord(order[reachedSeen]);
            if (i >= scene.items.size() || slots[i].source.placed || scene.items[i].hidden) continue;
            Unindex(i);
            scene.items[i].hidden = true;
            changed = true;
        }
    }
    void BuildIndex() {
        if (indexed) return;
        indexed = true;
        grid.clear();
        apart.clear();
        for (std::size_t i = 0; i < slots.size(); ++i) Index(i);
    }

    bool ReadWhole(KVRWorldManager* world, const Shown& now, const Pyx::Display* display) {
        // Into the memory of the scene read before (its items are not compared: their texts
        // may be gone with their objects).
        std::vector<KVRPlanItem> items = std::move(scene.items);
        items.clear();
        scene = KVRPlanScene{};
        scene.items = std::move(items);
        ReadDebugViews(display, scene);
        slots.clear();
        recordRooms.clear();
        if (world) ReadAll(*world, scene, &slots, &recordRooms);
        roomItems = 0;
        for (std::size_t i = 0; i < scene.items.size() && scene.items[i].kind == KVRPlanItem::Room; ++i) ++roomItems;
        reachedSeen = world ? world->GetHome()->GetReachedOrder().size() : 0;
        ++wholeReads;
        itemReads += scene.items.size();
        indexOf.clear();
        grid.clear();
        apart.clear();
        indexed = false;
        placedItems = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].source.placed) continue;
            indexOf.emplace(slots[i].source.object, i);
            ++placedItems;
        }
        shown = now;
        whole = false;
        Forget();
        return true;
    }

    // Takes a placed object's item out; false for a room (the records after it would move:
    // read whole).
    bool RemoveAt(std::size_t i) {
        if (scene.items[i].kind == KVRPlanItem::Room) return false;
        Unindex(i);
        indexOf.erase(slots[i].source.object);
        --placedItems;
        scene.items.erase(scene.items.begin() + static_cast<std::ptrdiff_t>(i));
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j < slots.size(); ++j) indexOf[slots[j].source.object] = j;
        return true;
    }

    void Append(KVRObject& object) {
        scene.items.push_back(ItemOf(object, scene.currentLevel));
        ++itemReads;
        slots.push_back(Slot{Source{&object, true}, kApart});
        indexOf[&object] = slots.size() - 1;
        ++placedItems;
        Index(slots.size() - 1);
    }

    // The objects placed and taken away since; false when the whole home must be read.
    bool FollowPlacing(KVRObject& root, bool& changed) {
        for (const void* object : gone)
            if (const auto found = indexOf.find(object); found != indexOf.end()) {
                if (!RemoveAt(found->second)) return false;
                changed = true;
            }
        std::vector<KVRObject*> appended;
        std::unordered_set<KVRObject*> appendedSet;
        for (KVRObject* object : moved) {
            if (!movedSet.count(object)) continue;  // deleted since
            const auto found = indexOf.find(object);
            const bool was = found != indexOf.end(), is = object->GetParent() == &root;
            const bool again = was && is && detached.count(object);  // taken away and placed last
            if (was && (!is || again)) {
                if (!RemoveAt(found->second)) return false;
                changed = true;
            }
            if (is && (!was || again) && !appendedSet.count(object)) {
                if (object->IsType(KVRObject::RoomType)) return false;  // rooms go first
                appended.push_back(object);
                appendedSet.insert(object);
            }
        }
        // What is placed goes last among the root's children, so the new ones are its last.
        const std::vector<KVRObject*>& children = root.GetChildren();
        if (appended.size() > children.size()) return false;
        for (std::size_t k = children.size() - appended.size(); k < children.size(); ++k) {
            if (!appendedSet.count(children[k])) return false;
            Append(*children[k]);
            changed = true;
        }
        return placedItems == children.size();
    }

    bool Update(const Pyx::Display* display) {
        KVRWorldManager* world = CurrentWorld();
        Shown now;
        if (world) {
            KVRHome* home = world->GetHome();
            now = Shown{world, home, world->GetRootObject(), home->GetObjects().data(), home->GetObjects().size(),
                        home->GetDeleteCount(), home->GetCurrentLevelInt()};
            const Pyx::Vector3 at = now.root->GetParticle()->GetGlobalPosition();
            const Pyx::Quaternion turn = now.root->GetParticle()->GetGlobalOrientation();
            const float place[7] = {at.x, at.y, at.z, turn.x, turn.y, turn.z, turn.w};
            std::copy(std::begin(place), std::end(place), now.rootPlace);
        }
        if (whole || !(now == shown) || !world) return ReadWhole(world, now, display);

        // The scene's own fields (the items aside) are read whole: they cost the same for any home.
        std::vector<KVRPlanItem> items = std::move(scene.items);
        KVRPlanScene fields;
        ReadDebugViews(display, fields);
        ReadLevelsAndCamera(*world, fields);
        bool changed = !(fields == scene);
        scene = std::move(fields);
        scene.items = std::move(items);

        if (!FollowPlacing(*now.root, changed)) return ReadWhole(world, now, display);
        HideReached(changed);
        for (KVRObject* object : touched) {
            const auto found = indexOf.find(object);
            if (found == indexOf.end()) continue;
            const std::size_t i = found->second;
            // The object changed (its item is not compared: the texts the old item views may
            // be gone with the change).
            KVRPlanItem item = ItemOf(*object, scene.currentLevel);
            ++itemReads;
            if ((item.kind == KVRPlanItem::Room) != (scene.items[i].kind == KVRPlanItem::Room))
                return ReadWhole(world, now, display);
            Unindex(i);
            scene.items[i] = item;
            Index(i);
            changed = true;
        }
        Forget();
        return changed;
    }

    const KVRPlanItem* ItemAt(float x, float z) {
        BuildIndex();
        std::size_t object = SIZE_MAX, room = SIZE_MAX;
        const auto look = [&](uintptr_t entry) {
            std::size_t i = entry >> 1;
            if (entry & 1) {
                if (i >= scene.items.size()) return;
            } else {
                const auto found = indexOf.find(reinterpret_cast<const void*>(entry));
                if (found == indexOf.end()) return;
                i = found->second;
            }
            const KVRPlanItem& item = scene.items[i];
            if (!Contains(item, x, z)) return;
            std::size_t& best = item.kind == KVRPlanItem::Room ? room : object;
            if (best == SIZE_MAX || i > best) best = i;
        };
        for (const uintptr_t entry : apart) look(entry);
        if (std::fabs(x) < kGridReach && std::fabs(z) < kGridReach) {
            const auto column = static_cast<int64_t>(std::floor(x / kCell)), row = static_cast<int64_t>(std::floor(z / kCell));
            for (int64_t c = column - 1; c <= column + 1; ++c)
                for (int64_t r = row - 1; r <= row + 1; ++r)
                    if (const auto cell = grid.find(CellKey(c, r)); cell != grid.end())
                        for (const uintptr_t entry : cell->second) look(entry);
        }
        const std::size_t best = object != SIZE_MAX ? object : room;
        return best != SIZE_MAX ? &scene.items[best] : nullptr;
    }
};

KVRLivePlanScene::KVRLivePlanScene() : state_(std::make_unique<State>()) {}
KVRLivePlanScene::~KVRLivePlanScene() = default;
bool KVRLivePlanScene::Update(const Pyx::Display* display) { return state_->Update(display); }
const KVRPlanScene& KVRLivePlanScene::GetScene() const { return state_->scene; }
const KVRPlanItem* KVRLivePlanScene::ItemAt(float x, float z) { return state_->ItemAt(x, z); }
uint32_t KVRLivePlanScene::GetWholeReads() const { return state_->wholeReads; }
std::ptrdiff_t KVRLivePlanScene::RecordIndexOf(const KVRPlanItem* item) const {
    const std::vector<KVRPlanItem>& items = state_->scene.items;
    if (!item || items.empty() || item < items.data() || item >= items.data() + items.size()) return -1;
    const Source& source = state_->slots[static_cast<std::size_t>(item - items.data())].source;
    const KVRHome* home = state_->shown.home;
    if (source.placed || !home || home->GetObjects().empty()) return -1;
    const auto* record = static_cast<const KVRHomeObject*>(source.object);
    const KVRHomeObject* first = home->GetObjects().data();
    if (record < first || record >= first + home->GetObjects().size()) return -1;
    return record - first;
}
uint64_t KVRLivePlanScene::GetItemReads() const { return state_->itemReads; }
