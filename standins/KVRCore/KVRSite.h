// The terrain of the world's site (the site itself, which owns the current home, is in
// KVRWorldManager.h).
//
// A terrain is a grid of heights (rows of `width` values) with a lightmap switch. Its
// file is a configuration file "Terrain { Width = n; Heights = ...; Lightmapped = b; }";
// LoadTerrain keeps the current terrain unless the whole file reads back, SaveTerrain
// replaces the file atomically (Pyx::ConfigParser::Save).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {
class ConfigData;
}

class KVRTerrain {
public:
    bool LoadTerrain(const Pyx::PString& file, bool notify);
    bool SaveTerrain(const Pyx::PString& file) const;
    // The terrain as a "Terrain" section of `parent` (a home file keeps its site's), and
    // back; Read keeps the current terrain unless the section reads whole.
    void Write(Pyx::ConfigData& parent) const;
    bool Read(const Pyx::ConfigData& parent);

    void SetHeights(int32_t width, std::vector<float> heights) {
        width_ = width;
        heights_ = std::move(heights);
    }
    int32_t GetWidth() const { return width_; }
    const std::vector<float>& GetHeights() const { return heights_; }
    void SetLightmapped(bool lightmapped) { lightmapped_ = lightmapped; }
    bool HasLightmaps() const { return lightmapped_; }
    int32_t GetLoadCount() const { return loads_; }

private:
    int32_t width_ = 0;
    std::vector<float> heights_;
    bool lightmapped_ = false;
    int32_t loads_ = 0;
};
