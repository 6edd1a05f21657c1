// A home of the home model: its objects, levels, rooms and logical rooms, what it was
// read from and is saved to, and its load, save and room merges (KVRHomeFile.h has the
// file's layout). The world's site owns the current home (KVRWorldManager.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRHomeLoadResult.h"
#include "standins/KVRCore/KVRHomeSaveResult.h"
#include "standins/KVRCore/KVRIndexedList.h"

namespace Pyx {
class ConfigData;
}

class KVRRoom {
public:
    explicit KVRRoom(std::u16string name) : name_(std::move(name)) {}
    const std::u16string& GetName() const { return name_; }
    // Places doors and windows in the room's walls; the rooms asked are logged in order.
    void AutomaticallyPlaceDoorsAndWindows();
    static std::vector<std::u16string>& PlacementLog();

private:
    std::u16string name_;
};

class KVRLogicalRoom {
public:
    std::vector<std::unique_ptr<KVRRoom>>& GetRooms() { return rooms_; }
    KVRRoom* AddRoom(std::u16string name) { return rooms_.emplace_back(std::make_unique<KVRRoom>(std::move(name))).get(); }
    // Whether the room holds baked lighting; every question is counted.
    bool HasLightmaps() const {
        ++lightmapQueries_;
        return lightmapped_;
    }
    void SetLightmapped(bool lightmapped) { lightmapped_ = lightmapped; }
    uint32_t GetLightmapQueryCount() const { return lightmapQueries_; }

private:
    std::vector<std::unique_ptr<KVRRoom>> rooms_;
    bool lightmapped_ = false;
    mutable uint32_t lightmapQueries_ = 0;
};

// The home's data record: one record serves the home file and the preferences.
using KVRHomeInfo = KVRHomeData;

// A home's levels as undo keeps them: each level's identity, bottom up (a level keeps its id
// while levels come and go below it, so the level the user works on is followed by its id,
// not its number), how many there are, and the basement's number (-1: none).
struct KVRHomeLevels {
    static constexpr uint32_t kMost = 16;
    // Those past `count` are 0; a home made afresh has the one level 1, as this does.
    std::array<uint32_t, kMost> ids{1};
    uint32_t count = 1;
    int32_t basement = -1;
    bool operator==(const KVRHomeLevels&) const = default;
    // The number of the level with `id`, or -1.
    int32_t NumberOf(uint32_t id) const;
};

class KVRObject;
class KVRObjectGroup;
struct KVRHomeReading;  // KVRHomeReader.h
class KVRHomeReadAhead;

// A home is a safe element, so that messages can name it by a safe reference.
//
// Objects: the home's saveable objects (GetObjects: read from its file, or merged from
// rooms) and the objects the user has placed, which hang from the world's root object
// (SetRootObject); a save writes both, the placed ones with their component, global
// position and turn and the rest of their state (a placed room as a room, its objects
// being the home's own since it was placed). Emptying the home (DeleteHomeContents,
// NewHome, LoadHome) lets both go.
//
// Reaching an object of the file: the home's own objects are records until the user first
// reaches one (a click, a step that names it, a level taken away). ReachObject then makes
// the record a live object of the home model with the record's id, component (a crate
// waiting for it while its files are missing), place, turn, flip, name, level and slots,
// placed under the root like any object placed in this run, so that the selection, the
// tools, the services and undo act on it; undo takes it as it is (making it is no step).
// The record keeps its place in the file: a save writes the live object there (what the
// user changed of it over the record, everything else of the record as it was read), or
// nothing once the object has left the home; the placed objects follow. While reached,
// the record is not drawn (IsReached) and is counted once. An undo that takes records away
// (a merged room) takes their live objects out of the home with them, and the redo brings
// both back (FollowRecords).
//
// Levels: a home has at least one level, numbered from 0 upwards, one of them current and
// optionally one of them the basement. SetCurrentLevel sends LevelChanged (schedule 0)
// when asked to notify, with the flag that asks for the user to be told. Undo follows the
// levels by their ids (KVRHomeLevels): the level the user works on is no part of an edit, so
// an undo moves the user only when the level worked on goes, or when the step brings back
// the level the user worked on when it went (RestoreLevels).
class KVRHome : public Pyx::SafeElement {
public:
    // The most levels a home has.
    static constexpr uint32_t kMaxLevels = 16;
    static_assert(kMaxLevels == KVRHomeLevels::kMost);
    // The program's text (its string table, through the core container) that names a new home.
    static constexpr uint32_t kNewHomeTextId = 176;

    // Adds `count` plain objects (numbered ids, no asset, no data).
    void AddObjects(uint32_t count);
    uint32_t GetObjectCount() const { return static_cast<uint32_t>(objects_.size()); }
    // Removes every object of the home; IsDeletingContents is true meanwhile.
    void DeleteHomeContents(bool keepLevels, bool notify);
    uint32_t GetDeleteCount() const { return deletes_; }
    bool IsDeletingContents() const { return deleting_; }
    // The object the placed objects hang from (the world sets it; not owned).
    void SetRootObject(KVRObject* root) { root_ = root; }
    // The live object of the record at `index` of GetObjects(), made the first time (see the
    // top); null for an index the home does not have, or without a root. The id form looks
    // for the object placed in the home with that id, else the record that has it.
    KVRObject* ReachObject(std::size_t index);
    KVRObject* ReachObject(std::u16string_view id);
    // Whether the record at `index` has been reached (its object is live, in the home or not).
    bool IsReached(std::size_t index) const { return reached_.count(index) != 0; }
    bool HasReached() const { return !reached_.empty(); }
    // The records reached since the home was last emptied or loaded, in the order reached
    // (a viewer that has seen the first n looks only at the rest).
    const std::vector<std::size_t>& GetReachedOrder() const { return reachedOrder_; }
    // The record a live object was made of (its index), or -1 for one placed in this run.
    std::ptrdiff_t RecordOf(const KVRObject* object) const;
    // The objects of the home whose id or name is `words` (live objects for those reached
    // and placed, records' ids for the rest), in the home's order.
    std::vector<std::u16string> FindObjects(std::u16string_view words) const;
    // The group of the home's file that a reached object belongs to (its record's group
    // number), every member reached; null for an object of no such group.
    KVRObjectGroup* ReachGroup(const KVRObject* object);
    int32_t FileGroupOf(const KVRObject* object) const;  // its group number, 0 for none
    // A reached object gives way to another (a crate to its component): NoteGivingWay while
    // it is still as the user left it, NoteReplaced once the other took its place (`was`
    // only names it; it may be gone by then). The record follows the new object, and what
    // the user changed of the old one stays changed. An old object that undo put back is the
    // record's again, and may give way once more.
    void NoteGivingWay(KVRObject& crate);
    void NoteReplaced(const KVRObject* was, KVRObject* now);
    // Undo took records away (a merged room) or brought them back: the live objects of those
    // records leave the home with them, and come back with them; `followed` hears of each
    // (true: placed again, last under the root).
    void FollowRecords(const std::function<void(KVRObject&, bool placed)>& followed);
    // The saveable objects followed by the placed objects, as a save writes them.
    std::vector<KVRHomeObject> GetSavedObjects() const;
    // How many objects a save writes: the home's own and those placed in the world.
    uint32_t GetSavedObjectCount() const;
    // The rooms of the home: its logical rooms' rooms, the rooms read from its file and
    // the placed room objects.
    uint32_t GetRoomCount() const;
    // Whether the roof is shown.
    bool IsRoofVisible() const { return roofVisible_; }
    void SetRoofVisible(bool visible) { roofVisible_ = visible; }
    // The signed-in user changed: the home takes the user's number anew.
    void RefreshUserID() { ++userRefreshes_; }
    uint32_t GetUserRefreshCount() const { return userRefreshes_; }

    // Restrictions of a home (2: it may not be saved, 4: it may not be uploaded).
    enum HomeRestriction : int32_t { RestrictionNone = 0, RestrictionSave = 2, RestrictionUpload = 4 };
    void SetRestriction(int32_t restriction) { restriction_ = restriction; }
    bool IsRestricted(int32_t restriction) const { return restriction_ == restriction; }

    // Named camera snapshots; the last captured is the current one.
    void CaptureCameraSnapshot(const char16_t* name) { snapshots_.emplace_back(name ? name : u""); }
    void RemoveCurrentCameraSnapshot() {
        if (!snapshots_.empty())
            snapshots_.pop_back();
    }
    const std::vector<std::u16string>& GetCameraSnapshots() const { return snapshots_; }

    // Home files (KVRHomeFile.h has the file's layout and the result codes). A new home
    // has one level (two above a basement when the core container's "BasementByDefault"
    // says so), the program's name for a new home, and announces NewHomeCompleted; a
    // loaded one keeps its levels, and takes its terrain into the site's; either way the
    // core's undo history starts again when the home is the core's current home. With
    // `merge`, a room file (one that GetRoomIDFromHomeFile takes for one) is not loaded as a
    // home: its room joins this home (MergeRoom) from the one reading of the file, and the
    // load answers MergedRoom (an undo step), or Failed when its room is damaged or the home
    // has no levels for it.
    int32_t NewHome();
    KVRHomeLoadResult LoadHome(const Pyx::PString& file, bool merge, bool afterDownload, const Pyx::PString& homeCode);
    // The parse of a home or room file that a load makes the home of; it touches no home, so
    // any thread may read one (KVRHomeReadAhead). Null for a null name. `read` is told the
    // objects read so far as the parse goes on (KVRHomeReading).
    static std::shared_ptr<KVRHomeReading> ReadHomeFile(const Pyx::PString& file,
                                                        std::function<void(std::size_t objects)> read = {});
    // The reading made ahead of a file this home is to load, handed over by the read-ahead's
    // owner (who keeps it alive past the home's loads): the first load of that file takes
    // it (KVRHomeReadAhead.h). One at a time: false (and `ahead` not kept) while the home
    // holds another whose load has not come.
    bool SetReadAhead(KVRHomeReadAhead* ahead);
    KVRHomeSaveResult SaveHome(const Pyx::PString& file);
    bool SaveAsRoomFile(const Pyx::PString& file);
    // True when `file` is a room file: its room id and a copy of its room (the caller deletes it).
    static bool GetRoomIDFromHomeFile(const Pyx::PString& file, int32_t& roomId, Pyx::ConfigData*& data);
    // Adds the objects of a room (as GetRoomIDFromHomeFile gives it) to this home. The room
    // stands on the level worked on: its objects on the lowest level of the room's file stand
    // on that level, the others as many levels above it as they stood in the file (a room
    // saved from the ground level above a basement lands on the level worked on), and the
    // levels they need
    // that the home lacks are added on top (FloorPlanInitStarted/Completed each; the level
    // worked on stays). Its groups take numbers the home's objects do not use, so its objects
    // never join a group of the home. False (nothing changes) for a damaged room, and for one
    // that would take the home past kMaxLevels, which the log names on the channel "KVRHome"
    // ("Room <n> not merged: <why>").
    bool MergeRoom(int32_t roomId, const Pyx::ConfigData& room);
    // The encoding a save writes the home in: the one its file was read in, so a home that
    // loaded always fits its file again (UTF-16LE for a new home).
    enum Encoding : int32_t { EncodingUtf16, EncodingUtf8 };
    Encoding GetEncoding() const { return encoding_; }
    // The file the home was last loaded from or saved to; `full`: with its folder.
    Pyx::PString GetFileName(bool full) const;
    // A copy saved elsewhere (an autosave, a quick save, a share upload) leaves the home
    // the file it belongs to: the saver puts the name back.
    void SetFileName(const Pyx::PString& file) { fileName_ = file; }
    // Whether the save under way writes such a copy: its save events name no file of the
    // user's (no recent home, no last saved home).
    void SetSavingCopy(bool copy) { savingCopy_ = copy; }
    bool IsSavingCopy() const { return savingCopy_; }
    // The name the next saves give the home (and tell in SaveHomeCompleted) in place of the
    // one their temporary file stands for: the file the user named, when the file written
    // is another (the file a symbolic link names). The empty text: the temporary file's.
    void SetSaveName(const Pyx::PString& name) { saveName_ = name; }
    KVRHomeData GetHomeInfo() const { return info_; }
    void GetHomeInfo(KVRHomeData& info) const { info = info_; }
    void SetHomeInfo(const KVRHomeData& info) { info_ = info; }
    // What the last load found missing: the assets of the home's objects (their components
    // and the materials of their slots, each with its class) that the model has no record
    // of, and the absent files of those it has. Each asset is checked once per load.
    const std::vector<AssetInfo>& GetMissingAssets() const { return missingAssets_; }
    // Finds what the home misses anew, as a load does, for the home as it is now (its
    // missing parts downloaded while the user went on working on it).
    void CheckAssetsAgain();
    const KVRInfoDynamicArray<KVRFileInfo>& GetMissingFiles() const { return missingFiles_; }
    // The asset check: true when the asset is complete; otherwise it adds the asset to
    // `missing` (no record) or its absent files to `files` (the home's list with its index:
    // each file goes in once, at the same cost however many are there). Without one every
    // asset is complete. The simple form answers whether an asset is complete; an
    // incomplete one is missing as a whole.
    using AssetCheck = std::function<bool(const AssetInfo& asset, std::vector<AssetInfo>& missing,
                                          KVRFileWorkList& files)>;
    void SetAssetCheck(AssetCheck check) { assetCheck_ = std::move(check); }
    void SetAssetCheck(std::function<bool(int32_t)> check);
    // How a load runs its asset checks together (e.g. in one read of the asset database):
    // it calls `checks` once. A load checks every asset of the home before it places the
    // objects. Without one the checks simply run.
    using AssetCheckBatch = std::function<void(const std::function<void()>& checks)>;
    void SetAssetCheckBatch(AssetCheckBatch batch) { assetCheckBatch_ = std::move(batch); }
    // Bits of the home's save flags.
    enum SaveFlag : uint32_t {
        // Set by every save of the program; the copy sent to home sharing is written with
        // it clear (one of the home's upload markers).
        SaveFlagSaved = 1u << 0,
        // The program does not autosave the home.
        SaveFlagNoAutoSave = 1u << 1,
    };
    void SetSaveFlags(uint32_t flags) { saveFlags_ = flags; }
    uint32_t GetSaveFlags() const { return saveFlags_; }
    std::vector<KVRHomeObject>& GetObjects() { return objects_; }
    const std::vector<KVRHomeObject>& GetObjects() const { return objects_; }
    // Whether the home carries baked lighting, and whether the last save wrote it.
    void SetLightmapped(bool lightmapped) { lightmapped_ = lightmapped; }
    bool HasLightmaps() const { return lightmapped_; }
    // Whether the next save writes the baked lighting (otherwise the file says unlit);
    // every call is kept in order.
    void SetSaveLightmapsEnabled(bool enabled) {
        saveLightmaps_ = enabled;
        saveLightmapsCalls_.push_back(enabled);
    }
    const std::vector<bool>& GetSaveLightmapsCalls() const { return saveLightmapsCalls_; }
    const std::vector<int32_t>& GetMergedRooms() const { return mergedRooms_; }

    // The preview picture that goes with the home (the home manager sets it before
    // a save; null when none); the caller of TakePreviewImage owns it and the home
    // has none afterwards.
    const Pyx::Bitmap* GetPreviewImage() const { return preview_.get(); }
    std::unique_ptr<Pyx::Bitmap> TakePreviewImage() { return std::move(preview_); }
    void SetPreviewImage(std::unique_ptr<Pyx::Bitmap> preview) { preview_ = std::move(preview); }
    // What the core's display shows now, scaled down to kThumbnailWidth pixels
    // across (proportions kept); null without a display.
    std::unique_ptr<Pyx::Bitmap> GetScreenShotAsThumbnail() const;
    static constexpr int32_t kThumbnailWidth = 256;
    // The floor area of the home in square units.
    float GetArea() const { return area_; }
    void SetArea(float area) { area_ = area; }
    // The marker the program keeps on a home while it is being published.
    bool GetUploadFlag() const { return uploadFlag_; }
    void SetUploadFlag(bool on) { uploadFlag_ = on; }

    // 0 metric, 1 imperial.
    int32_t GetMeasurementUnit() const { return unit_; }
    void ResetMeasurementUnit(int32_t unit) { unit_ = unit; }

    std::vector<std::unique_ptr<KVRLogicalRoom>>& GetLogicalRooms() { return logicalRooms_; }
    KVRLogicalRoom* AddLogicalRoom() { return logicalRooms_.emplace_back(std::make_unique<KVRLogicalRoom>()).get(); }

    // Levels.
    uint32_t GetNumLevels() const { return levels_; }
    KVRHomeLevels GetLevels() const;
    uint32_t GetCurrentLevelId() const { return levelIds_[static_cast<std::size_t>(currentLevel_)]; }
    // The level the user worked on when the levels last changed (a level added or removed, a
    // room that needed levels), before they did.
    uint32_t GetLevelIdBeforeChange() const { return levelBeforeChange_; }
    // Undo puts back `levels`. The level worked on becomes `workOn` when it comes back with
    // them; otherwise it stays while the home keeps it (its number may change), and when it
    // goes, `workOn` (or the nearest level below it that stays) is worked on. LevelChanged
    // (without telling the user) when the number of the level worked on changed.
    void RestoreLevels(const KVRHomeLevels& levels, uint32_t workOn);
    // Sets the level count (at least 1); the current level and the basement stay within it.
    void SetNumLevels(uint32_t count);
    int32_t GetCurrentLevelInt() const { return currentLevel_; }
    // The ground level is the lowest level above the basement (level 0 without one).
    bool IsGroundLevel() const { return currentLevel_ == (basement_ >= 0 ? basement_ + 1 : 0); }
    // False for a level the home does not have.
    bool SetCurrentLevel(int32_t level, bool notify, bool announce);
    // The user adds a level on top (its floor plan is built: FloorPlanInitStarted and
    // FloorPlanInitCompleted) and works on it, or removes the current level (never the
    // only one) and works on the one below; LevelChanged tells the user, the lock manager
    // hides the levels above (VisibilityAndEditingLocksUpdated) and the undo manager
    // takes a check point. False (nothing changes) at kMaxLevels or with one level.
    // Removing a level takes the objects that stand on it out of the home with it, and the
    // objects above come down a level with theirs, in the same undo step;
    // GetLastRemovedObjectCount tells how many objects left.
    bool AddLevel();
    bool RemoveLevel();
    std::size_t GetLastRemovedObjectCount() const { return lastRemovedObjects_; }
    // -1 while the home has no basement.
    int32_t GetBasementLevel() const { return basement_; }
    void SetBasementLevel(int32_t level) { basement_ = level >= 0 && static_cast<uint32_t>(level) < levels_ ? level : -1; }
    // The ground level's preparation before the program completes its start: its floor is
    // built (BuildGroundLevel) and its outline made current, visible or not
    // (RefreshGroundLevel); both are counted.
    void BuildGroundLevel() { ++groundLevelBuilds_; }
    void RefreshGroundLevel(bool visible) {
        ++groundLevelRefreshes_;
        groundLevelVisible_ = visible;
    }
    uint32_t GetGroundLevelBuilds() const { return groundLevelBuilds_; }
    uint32_t GetGroundLevelRefreshes() const { return groundLevelRefreshes_; }

    // True while the home reads its file.
    bool IsLoading() const { return loading_; }

    // The user asked to cancel the load or save that runs.
    bool GetCancelLoadSave() const { return cancelLoadSave_; }
    void SetCancelLoadSave(bool cancel) { cancelLoadSave_ = cancel; }

private:
    friend struct KVRHomeFile;
    void LetPlacedObjectsGo();
    // Adds `objects` (a room's, read from its file) to this home as room `roomId` (see
    // MergeRoom); false, with the cause in `refused`, when it would pass kMaxLevels.
    bool MergeObjects(int32_t roomId, std::vector<KVRHomeObject> objects, std::string& refused);
    // Fresh ids for every level (a new or loaded home), and for levels added on top.
    void NumberLevelsAfresh();
    void AddLevelIds();
    // One level more on top, announced as the floor plan changes (no undo step, no level change).
    void AppendLevel();
    // Calls `visit` with each object a save writes, in order: the home's own as they are,
    // then a record of each placed object (KVRHomeFile.h).
    void ForEachSavedObject(const std::function<void(const KVRHomeObject&)>& visit) const;
    // The group number a save writes for each placed object in a group.
    std::map<const KVRObject*, int32_t> NumberPlacedGroups() const;
    // `count` numbers for groups that join the home (placed objects' groups, a merged room's),
    // none of them a number the home's own objects carry, in increasing order.
    std::vector<int32_t> NewGroupNumbers(std::size_t count) const;
    // What a save writes for the record at `index` that was reached: the record, with what
    // the user changed of its live object since.
    KVRHomeObject SavedRecord(std::size_t index, KVRObject& object, int32_t group) const;
    // The live object of a reached record while it is in the home (placed under the root).
    KVRObject* LiveObject(std::size_t index) const;
    void ForgetReached();
    // Forgets the records reached from `index` on (records no longer in the home).
    void ForgetReachedFrom(std::size_t index);
    std::vector<KVRHomeObject> objects_;
    // The records reached: their live objects and what those were when made (see SavedRecord).
    struct Reached;
    std::unordered_map<std::size_t, std::shared_ptr<Reached>> reached_;
    std::unordered_map<const KVRObject*, std::size_t> reachedIndex_;
    std::vector<std::size_t> reachedOrder_;
    std::map<int32_t, std::shared_ptr<KVRObjectGroup>> fileGroups_;  // ReachGroup's, by number
    std::size_t lastRemovedObjects_ = 0;
    KVRObject* root_ = nullptr;
    bool deleting_ = false;
    bool roofVisible_ = true;
    uint32_t userRefreshes_ = 0;
    Pyx::PString fileName_{u""};
    bool savingCopy_ = false;
    Pyx::PString saveName_{u""};
    Encoding encoding_ = EncodingUtf16;
    KVRHomeData info_;
    // By the asset check, into the missing lists; `asked`: the assets the pass has asked about.
    void CheckAsset(const AssetInfo& asset, std::unordered_set<uint64_t>& asked);
    void CheckAssetsOf(const std::vector<KVRHomeObject>& objects);
    std::vector<AssetInfo> missingAssets_;
    std::unordered_set<uint64_t> missingKeys_;  // missingAssets_ by class and id, for CheckAsset
    KVRInfoDynamicArray<KVRFileInfo> missingFiles_;
    KVRFileWorkList missingFileIndex_{missingFiles_};  // each file once, however many the load finds
    std::vector<int32_t> mergedRooms_;
    AssetCheck assetCheck_;
    AssetCheckBatch assetCheckBatch_;
    uint32_t saveFlags_ = 0;
    bool lightmapped_ = false;
    bool saveLightmaps_ = false;
    std::vector<bool> saveLightmapsCalls_;
    uint32_t deletes_ = 0;
    int32_t restriction_ = RestrictionNone;
    std::vector<std::u16string> snapshots_;
    int32_t unit_ = 0;
    std::vector<std::unique_ptr<KVRLogicalRoom>> logicalRooms_;
    bool cancelLoadSave_ = false;
    std::unique_ptr<Pyx::Bitmap> preview_;
    float area_ = 0.0f;
    bool uploadFlag_ = false;
    uint32_t levels_ = 1;
    int32_t currentLevel_ = 0;
    std::array<uint32_t, kMaxLevels> levelIds_{1};  // each level's id (KVRHomeLevels), 0 past levels_
    uint32_t nextLevelId_ = 2;
    uint32_t levelBeforeChange_ = 1;
    uint32_t groundLevelBuilds_ = 0;
    uint32_t groundLevelRefreshes_ = 0;
    bool groundLevelVisible_ = true;
    int32_t basement_ = -1;
    bool loading_ = false;
    KVRHomeReadAhead* readAhead_ = nullptr;  // SetReadAhead's, until its load has come
};
