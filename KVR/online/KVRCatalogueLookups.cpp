/*
 * Answers whether an asset's catalogue records are known, starting a background look-up when they
 * are not and never waiting for it. Records first runs Update, which takes in offered records and
 * collects finished transfers, and then starts or repeats a look-up if needed. Other threads reach
 * only offered_, under its lock; entries_ has no lock and belongs to the main thread. An entry's
 * state and its transfer are separate: a Known entry may still hold a cancelled transfer that has
 * not ended yet.
 */
#include "KVR/online/KVRCatalogueLookups.h"

#include "KVR/online/KVRDownloadAssetsJob.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRAssetInfo.h"

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRCatalogueLookups");
    return log;
}

std::string Words(int32_t id, int32_t assetClass) {
    return std::string(assetClass == AssetClassComponent ? "component " : "material ") + std::to_string(id);
}

// Whether `records` hold the asset's own record.
bool HoldsOwn(const KVRInfoDynamicArray<KVRInfo>& records, int32_t id, int32_t assetClass) {
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        // The cast matters as much as the number: a material with id 7 does not count as the own
        // record of component 7.
        if (assetClass == AssetClassComponent) {
            const auto* info = dynamic_cast<const KVRComponentInfo*>(records[i].Get());
            if (info && info->GetComponentID() == id) return true;
        } else {
            const auto* info = dynamic_cast<const KVRMaterialInfo*>(records[i].Get());
            if (info && info->GetMaterialID() == id) return true;
        }
    }
    return false;
}

}  // namespace

KVRCatalogueLookups::~KVRCatalogueLookups() {
    // Each running look-up is cancelled and waited for as its transfer goes.
    entries_.clear();
}

void KVRCatalogueLookups::Offer(int32_t id, AssetClass assetClass, const KVRInfoDynamicArray<KVRInfo>& records) {
    // Records without the asset's own are dropped, so they cannot mark it Known and suppress its
    // look-up.
    if (!HoldsOwn(records, id, assetClass)) return;
    Pyx::MutexLock lock(offeredLock_);
    offered_[Key{id, assetClass}] = records;
}

void KVRCatalogueLookups::Update() {
    std::map<Key, KVRInfoDynamicArray<KVRInfo>> offered;
    {
        Pyx::MutexLock lock(offeredLock_);
        // Swapping keeps the lock short: an offering thread never waits while the entries are
        // updated.
        offered.swap(offered_);
    }
    for (auto& [key, records] : offered) {
        Entry& entry = entries_[key];
        // A look-up of the same records is not needed any more: it stops, and goes once ended.
        if (entry.transfer) entry.transfer->Cancel();
        // Leaving Running also makes the loop below discard the cancelled transfer's outcome;
        // Collect would otherwise overwrite these records with a failure.
        entry.state = State::Known;
        entry.records = records;
        entry.cause.clear();
    }
    for (auto& [key, entry] : entries_) {
        // Finish joins the thread, so it is called only once the request has returned and cannot
        // stall the frame.
        if (!entry.transfer || !entry.transfer->IsFinished()) continue;
        if (entry.state == State::Running) {
            Collect(key, entry);
        } else {
            entry.transfer->Finish();
            entry.transfer.reset();
        }
    }
}

KVRCatalogue::Answer KVRCatalogueLookups::Records(int32_t id, AssetClass assetClass,
                                                  KVRInfoDynamicArray<KVRInfo>& records) {
    Update();
    const Key key{id, assetClass};
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        Entry& entry = entries_[key];
        Start(key, entry);
        it = entries_.find(key);
    } else if (it->second.state == State::Failed && Pyx::Time::GetSeconds() - it->second.failedAt >= kRetrySeconds) {
        // A failure at 100.0 s answers Unavailable until 160.0 s, when the next question starts a
        // new look-up and gets Pending. Collect has already taken the old transfer out of a Failed
        // entry.
        Start(key, it->second);
    }
    Entry& entry = it->second;
    switch (entry.state) {
        case State::Known:
            // Appends to the caller's array without clearing it, so what it held before stays.
            for (uint32_t i = 0; i < entry.records.GetCount(); ++i) records.Add(entry.records[i]);
            return Answer::Known;
        case State::Running: return Answer::Pending;
        case State::Failed: break;
    }
    return Answer::Unavailable;
}

std::string KVRCatalogueLookups::Cause(int32_t id, AssetClass assetClass) const {
    const auto it = entries_.find(Key{id, assetClass});
    if (it == entries_.end() || it->second.state != State::Failed) return {};
    return it->second.cause;
}

void KVRCatalogueLookups::Start(const Key& key, Entry& entry) {
    entry.records = KVRInfoDynamicArray<KVRInfo>();
    if (baseAddress_.Length() == 0) {
        // Fails at once without a transfer, so even the first question gets Unavailable and
        // lookups_ does not count it.
        entry.state = State::Failed;
        entry.failedAt = Pyx::Time::GetSeconds();
        entry.cause = "the program has no address of the web service";
        return;
    }
    entry.state = State::Running;
    entry.transfer = std::make_unique<KVRBackgroundTransfer>();
    KVRTransportHTTP& transport = entry.transfer->Transport();
    transport.Setup(baseAddress_ + u"assets_xml.jsp?new_schema=1", false);
    const Pyx::PString ids(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(key.first))));
    const bool component = key.second == AssetClassComponent;
    transport.AddFormElement(Pyx::PString(u"component_ids"), component ? ids : Pyx::PString(u""), false);
    transport.AddFormElement(Pyx::PString(u"material_ids"), component ? Pyx::PString(u"") : ids, false);
    ++lookups_;
    // The minute in the second text is kRetrySeconds written out by hand; the two must change
    // together.
    entry.transfer->Start("the records of " + Words(key.first, key.second), timeLimitMs_,
                          "the slot is not checked (the web service is asked again in a minute)");
}

void KVRCatalogueLookups::Collect(const Key& key, Entry& entry) {
    // Taking the transfer out leaves the entry without one on every return path, while the local
    // owner keeps the transport alive as its received buffer is read below.
    std::unique_ptr<KVRBackgroundTransfer> transfer = std::move(entry.transfer);
    const bool answered = transfer->Finish();
    entry.failedAt = Pyx::Time::GetSeconds();
    // Failure is assumed up front, and only the last branch turns the entry Known. The retry time
    // counts from this collection, not from the moment the request ended.
    entry.state = State::Failed;
    const std::string asset = Words(key.first, key.second);
    if (!answered) {
        entry.cause = transfer->Cause();
        Log()->OutputString(Pyx::LogClient::LevelError, u"Catalogue records of %hs could not be read: %hs", asset.c_str(),
                            entry.cause.c_str());
        return;
    }
    const KVRTransportHTTP& transport = transfer->Transport();
    const char* body = transport.GetReceivedBuffer();
    KVRInfoDynamicArray<KVRInfo> read;
    if (!KVRDownloadAssetsJob::ConvertXMLToInfos(
            Pyx::AnsiString(body ? body : "", body ? transport.GetReceivedBufferSize() : 0), read)) {
        entry.cause = "the web service's answer could not be read";
    } else if (!HoldsOwn(read, key.first, key.second)) {
        // A readable answer can still be a failure: asking for component 99999 may bring a valid
        // reply that lacks that component.
        entry.cause = "the web service has no records of " + asset;
    } else {
        entry.state = State::Known;
        entry.records = read;
        entry.cause.clear();
        return;
    }
    Log()->OutputString(Pyx::LogClient::LevelError, u"Catalogue records of %hs: %hs", asset.c_str(), entry.cause.c_str());
}
