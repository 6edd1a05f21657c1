// The home model's asset key: which component or material an operation is about.
// Class 1 is a component; any other class (in practice 0) is a material.
#pragma once

#include <cstdint>

enum AssetClass : int32_t { AssetClassMaterial = 0, AssetClassComponent = 1 };

struct AssetInfo {
    int32_t id = 0;
    AssetClass assetClass = AssetClassMaterial;

    bool IsComponent() const { return assetClass == AssetClassComponent; }
    bool operator==(const AssetInfo& other) const { return id == other.id && assetClass == other.assetClass; }
};

// One number for an asset, equal exactly when the assets are (its class and id): the key of
// the indexes kept beside lists of assets.
inline uint64_t KVRAssetKey(const AssetInfo& asset) {
    return (uint64_t(uint32_t(asset.assetClass)) << 32) | uint32_t(asset.id);
}
