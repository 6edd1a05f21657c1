// The home model's world manager with the current home, the lightmap manager and the
// camera, as far as the main program drives them. The home keeps a count of its objects
// and records how its contents were deleted; the lightmap manager keeps its queued jobs.
//
// The camera is an eye at `position` turned by `yaw` about the vertical axis (0 looks
// along +z, a positive yaw turns towards +x) and tilted by `pitch` (positive looks up),
// with a vertical field of view, near and far planes and the size of the view in pixels.
// GetMouseLine is the picking line through a point of the view: from the near plane to
// the far plane along the ray from the eye through that point (x to the right, y down,
// the view's middle on the line of sight).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/PyxControls/PyxInputEvents.h"
#include "standins/KVRCore/KVRHomeData.h"

namespace Pyx {
class ConfigData;
}
class KVRSite;

class KVRHome {
public:
    // Adds `count` plain objects (numbered ids, no asset, no data).
    void AddObjects(uint32_t count);
    uint32_t GetObjectCount() const { return static_cast<uint32_t>(objects_.size()); }
    // Removes every object of the home.
    void DeleteHomeContents(bool keepLevels, bool notify);
    uint32_t GetDeleteCount() const { return deletes_; }

    // Restrictions of a home (such as 2, a home that may not be saved).
    enum HomeRestriction : int32_t { RestrictionNone = 0 };
    void SetRestriction(int32_t restriction) { restriction_ = restriction; }
    bool IsRestricted(int32_t restriction) const { return restriction_ == restriction; }

    // Named camera snapshots; the last captured is the current one.
    void CaptureCameraSnapshot(const char16_t* name) { snapshots_.emplace_back(name ? name : u""); }
    void RemoveCurrentCameraSnapshot() {
        if (!snapshots_.empty())
            snapshots_.pop_back();
    }
    const std::vector<std::u16string>& GetCameraSnapshots() const { return snapshots_; }

    // Home files (KVRHomeFile.h has the file's layout and the result codes).
    int32_t NewHome();
    int32_t LoadHome(const Pyx::PString& file, bool merge, bool afterDownload, const Pyx::PString& homeCode);
    int32_t SaveHome(const Pyx::PString& file);
    bool SaveAsRoomFile(const Pyx::PString& file);
    // True when `file` is a room file: its room id and a copy of its room (the caller deletes it).
    static bool GetRoomIDFromHomeFile(const Pyx::PString& file, int32_t& roomId, Pyx::ConfigData*& data);
    // Adds the objects of a room (as GetRoomIDFromHomeFile gives it) to this home.
    bool MergeRoom(int32_t roomId, const Pyx::ConfigData& room);
    // The file the home was last loaded from or saved to; `full`: with its folder.
    Pyx::PString GetFileName(bool full) const;
    KVRHomeData GetHomeInfo() const { return info_; }
    void SetHomeInfo(const KVRHomeData& info) { info_ = info; }
    // Assets of the home's objects that the model does not have (after the last load).
    const std::vector<int32_t>& GetMissingAssets() const { return missingAssets_; }
    // Whether an asset is installed; every asset is, until a test says otherwise.
    void SetAssetCheck(std::function<bool(int32_t)> check) { assetCheck_ = std::move(check); }
    void SetSaveFlags(uint32_t flags) { saveFlags_ = flags; }
    uint32_t GetSaveFlags() const { return saveFlags_; }
    std::vector<KVRHomeObject>& GetObjects() { return objects_; }
    const std::vector<KVRHomeObject>& GetObjects() const { return objects_; }
    // Whether the home carries baked lighting, and whether the last save wrote it.
    void SetLightmapped(bool lightmapped) { lightmapped_ = lightmapped; }
    bool HasLightmaps() const { return lightmapped_; }
    // Whether the next save writes the baked lighting (otherwise the file says unlit).
    void SetSaveLightmapsEnabled(bool enabled) { saveLightmaps_ = enabled; }
    const std::vector<int32_t>& GetMergedRooms() const { return mergedRooms_; }

private:
    friend struct KVRHomeFile;
    std::vector<KVRHomeObject> objects_;
    Pyx::PString fileName_{u""};
    KVRHomeData info_;
    std::vector<int32_t> missingAssets_;
    std::vector<int32_t> mergedRooms_;
    std::function<bool(int32_t)> assetCheck_;
    uint32_t saveFlags_ = 0;
    bool lightmapped_ = false;
    bool saveLightmaps_ = false;
    uint32_t deletes_ = 0;
    int32_t restriction_ = RestrictionNone;
    std::vector<std::u16string> snapshots_;
};

class KVRLightmapManager {
public:
    void QueueJob() { ++jobs_; }
    uint32_t GetJobCount() const { return jobs_; }
    // Cancels every queued and running job.
    void CancelAll() { jobs_ = 0; }

private:
    uint32_t jobs_ = 0;
};

struct KVRCamera {
    Pyx::Vector3 position{0.0f, 1.75f, 0.0f};
    float yaw = 0.0f;                   // radians
    float pitch = 0.0f;                 // radians
    float fieldOfView = 1.04719755f;    // vertical, radians (60 degrees)
    float nearPlane = 0.1f;
    float farPlane = 1000.0f;
    Pyx::Size view{1024, 768};          // pixels
};

class KVRWorldManager {
public:
    KVRHome* GetHome() { return &home_; }
    KVRSite* GetSite();
    KVRLightmapManager* GetLightmapManager() { return &lightmaps_; }
    KVRCamera& GetCamera() { return camera_; }
    const KVRCamera& GetCamera() const { return camera_; }

    Pyx::Line GetMouseLine(const Pyx::Point& mouse) const;

private:
    KVRHome home_;
    std::shared_ptr<KVRSite> site_;
    KVRLightmapManager lightmaps_;
    KVRCamera camera_;
};
