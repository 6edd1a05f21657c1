// The home model's record of a home and its objects as a home file holds them.
//
// KVRHomeData: eleven texts and six bytes. The main program reads two of the texts:
// the first (the home's description) and the eighth (its code on the home share). The
// preferences also keep here whether the space key cycles the camera snapshots.
// KVRHomeObject: one saveable object of a home: its id, the asset it shows, where it
// stands and its saved data (bytes of the object's own; a loaded home's objects share one
// block of them, see Pyx::Bytes), and what the user made of it: its turn, whether it is
// flipped, its name, its level, its group and what its slots hold. A room placed in the
// home is one too (`room` set, its asset the room's number).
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
    // What the user made of it; each has the value of an object never touched by default,
    // which a file that does not name it reads as.
    float turn[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // its orientation, a unit quaternion (x, y, z, w)
    bool flipped = false;
    std::u16string name;  // the name it is shown with (empty: its id)
    int32_t level = 0;    // the level it stands on
    int32_t group = 0;    // the group it moves with (numbered from 1 within the home; 0 none)
    // Its services by type and slot: a material slot's material, a component slot's
    // component number, any other service's text.
    struct Slot {
        std::u16string type, slot, value;
        bool operator==(const Slot&) const = default;
    };
    std::vector<Slot> slots;
    bool room = false;  // a room the user placed (asset: its room number)

    bool operator==(const KVRHomeObject&) const = default;
};
