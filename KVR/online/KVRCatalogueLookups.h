// KVRCatalogueLookups: the program's catalogue (standins/KVRCore/KVRCatalogue.h), read from
// the web service's asset page ("assets_xml.jsp?new_schema=1" with the asset's id) for a
// slot check of an asset whose records the local database does not hold yet.
//
// A look-up runs on a KVRBackgroundTransfer of its own (the window goes on meanwhile, the
// wait shows after a moment and Escape stops it) within kTimeLimitMs, and is made at most
// once per asset within that time, whatever it brings: records are kept for the run (in
// memory only; the download job stores an asset's records with its files), a failure (no
// answer in time, the service unreachable, a reply without the asset's own record, the
// user stopped waiting) for kRetrySeconds, during which the asset is not asked for again
// and Cause says why. The records a download reads anyway (Offer, from the download's
// thread) serve the check too, so an asset being downloaded is not looked up besides.
//
// Records, Cause and Update run on the main thread; Offer on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "KVR/online/KVRBackgroundTransfer.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRCatalogue.h"

class KVRCatalogueLookups : public KVRCatalogue {
public:
    static constexpr uint32_t kTimeLimitMs = 5000;
    static constexpr double kRetrySeconds = 60.0;

    KVRCatalogueLookups() = default;
    ~KVRCatalogueLookups();
    KVRCatalogueLookups(const KVRCatalogueLookups&) = delete;
    KVRCatalogueLookups& operator=(const KVRCatalogueLookups&) = delete;

    // The web service's base address (empty: no look-ups, every asset is unavailable).
    void SetBaseAddress(const Pyx::PString& address) { baseAddress_ = address; }
    // Test seam: the look-up's time limit.
    void SetTimeLimit(uint32_t milliseconds) { timeLimitMs_ = milliseconds; }

    Answer Records(int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records) override;
    std::string Cause(int32_t id, AssetClass assetClass) const override;
    void Offer(int32_t id, AssetClass assetClass, const KVRInfoDynamicArray<KVRInfo>& records)
        VELMORA_EXCLUDES(offeredLock_);
    // Takes in what finished look-ups and downloads brought; once a frame.
    void Update() VELMORA_EXCLUDES(offeredLock_);
    // How many look-ups were sent since the start.
    uint32_t GetLookupCount() const { return lookups_; }

private:
    using Key = std::pair<int32_t, int32_t>;
    enum class State { Running, Known, Failed };
    struct Entry {
        State state = State::Running;
        KVRInfoDynamicArray<KVRInfo> records;
        std::string cause;
        double failedAt = 0.0;
        std::unique_ptr<KVRBackgroundTransfer> transfer;
    };
    void Start(const Key& key, Entry& entry);
    void Collect(const Key& key, Entry& entry);

    Pyx::PString baseAddress_{u""};
    uint32_t timeLimitMs_ = kTimeLimitMs;
    std::map<Key, Entry> entries_;
    uint32_t lookups_ = 0;
    Pyx::CheckedMutex offeredLock_;
    std::map<Key, KVRInfoDynamicArray<KVRInfo>> offered_ VELMORA_GUARDED_BY(offeredLock_);
};
