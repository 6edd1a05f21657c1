// KVRCatalogue: where the home model reads the records of an asset that the local asset
// database does not hold yet (a crate's component, a material whose files have not come):
// the maker's catalogue, which the program reads from the web service. The core holds the
// program's catalogue (KVRCore::SetCatalogue); the slot checks of KVRComponentRecords.h ask
// it through the core.
//
// Records never waits: Known fills `records` with all of the asset's records (its own, its
// slots', their asset types'); Pending says that they are being read (ask again on a later
// frame); Unavailable that they cannot be had now, Cause saying why in words ("the web
// service did not answer within 5 s"; empty for an asset the catalogue was not asked for in
// vain). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRInfo.h"

class KVRCatalogue {
public:
    enum class Answer { Known, Pending, Unavailable };
    virtual Answer Records(int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records) = 0;
    virtual std::string Cause(int32_t id, AssetClass assetClass) const = 0;

protected:
    ~KVRCatalogue() = default;
};
