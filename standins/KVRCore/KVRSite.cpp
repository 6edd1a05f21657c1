/*
 * Reads and writes a terrain as a configuration section. LoadTerrain and SaveTerrain only add the
 * file around Read and Write, which also serve a section inside another file. Read gathers the
 * width and heights into locals and assigns members after the last check that can fail, so a
 * refused section leaves the terrain as it was.
 */
#include "standins/KVRCore/KVRSite.h"

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"

namespace {
const Pyx::PString kTerrain{u"Terrain"};
const Pyx::PString kWidth{u"Width"};
const Pyx::PString kHeights{u"Heights"};
const Pyx::PString kLightmapped{u"Lightmapped"};
}  // namespace

bool KVRTerrain::LoadTerrain(const Pyx::PString& file, bool) {
    Pyx::ConfigParser parser;
    if (file.IsNull() || parser.Parse(file.Text()) != Pyx::ConfigParser::RES_OK)
        return false;
    return Read(*parser.GetConfig());
}

bool KVRTerrain::Read(const Pyx::ConfigData& parent) {
    const Pyx::ConfigData& terrain = parent(kTerrain);
    const Pyx::ConfigData& width = terrain(kWidth);
    const Pyx::ConfigData& heights = terrain(kHeights);
    if (!terrain || !width || width.GetKind() != Pyx::ConfigData::KindInt)
        return false;
    int32_t w = static_cast<int>(width);
    std::vector<float> values;
    if (heights) {
        int n = heights.GetArrayCount();
        if (heights.GetKind() == Pyx::ConfigData::KindFloatArray)
            values.assign(heights.GetFloatArray(), heights.GetFloatArray() + n);
        else if (heights.GetKind() == Pyx::ConfigData::KindIntArray)
            values.assign(heights.GetIntArray(), heights.GetIntArray() + n);
        else
            return false;
    }
    int count = static_cast<int>(values.size());
    // Heights must form whole rows: width 4 takes 12 values as three rows and refuses 13. Width 0
    // is accepted only without heights, and testing it first keeps the modulo from dividing by
    // zero.
    if (w < 0 || (w == 0 && count != 0) || (w > 0 && count % w != 0))
        return false;
    width_ = w;
    heights_ = std::move(values);
    // Starts false rather than from lightmapped_, so the previous terrain's switch cannot carry
    // over.
    bool lightmapped = false;
    terrain(kLightmapped) >> lightmapped;
    lightmapped_ = lightmapped;
    ++loads_;
    return true;
}

bool KVRTerrain::SaveTerrain(const Pyx::PString& file) const {
    Pyx::ConfigParser parser;
    Write(parser.NewConfig(file));
    return !file.IsNull() && parser.Save(file.Text());
}

void KVRTerrain::Write(Pyx::ConfigData& parent) const {
    Pyx::ConfigData& terrain = parent.New(kTerrain);
    terrain.New(kWidth) << static_cast<int>(width_);
    if (!heights_.empty())
        terrain.New(kHeights).SetFloatArray(heights_.data(), static_cast<int>(heights_.size()));
    terrain.New(kLightmapped) << lightmapped_;
}
