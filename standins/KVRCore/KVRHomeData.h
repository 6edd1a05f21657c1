// The home model's record of a home and its objects as a home file holds them.
//
// KVRHomeData: eleven texts and six bytes. The main program reads two of the texts:
// the first (the home's description) and the eighth (its code on the home share). The
// preferences also keep here whether the space key cycles the camera snapshots.
// KVRHomeObject: one saveable object of a home: its id, the asset it shows, where it
// stands and its saved data (bytes of the object's own; a loaded home's objects share one
// block of them, see Pyx::Bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxBytes.h"
#include "Pyx/PyxBasis/PyxPString.h"

struct KVRHomeData {
    static constexpr int kTextCount = 11;
    static constexpr int kDescription = 0;
    static constexpr int kHomeCode = 7;

    KVRHomeData() {
        for (auto& text : texts)
            text = Pyx::PString(u"");
    }
    Pyx::PString texts[kTextCount];
    uint8_t bytes[6] = {};
    bool spaceCycleCameraSnapshot = false;
};

struct KVRHomeObject {
    std::u16string id;
    int32_t assetId = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    Pyx::Bytes data;
    std::vector<int32_t> materials;  // the materials its material slots hold

    bool operator==(const KVRHomeObject&) const = default;
};
