// The home model's world manager with the current home and the lightmap manager, as far
// as the main program drives them. The home keeps a count of its objects and records how
// its contents were deleted; the lightmap manager keeps its queued jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KVRHome {
public:
    void AddObjects(uint32_t count) { objects_ += count; }
    uint32_t GetObjectCount() const { return objects_; }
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

private:
    uint32_t objects_ = 0;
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

class KVRWorldManager {
public:
    KVRHome* GetHome() { return &home_; }
    KVRLightmapManager* GetLightmapManager() { return &lightmaps_; }

private:
    KVRHome home_;
    KVRLightmapManager lightmaps_;
};
