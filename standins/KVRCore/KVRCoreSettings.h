// The settings record the main program hands to KVRCore::Init, in its order: the user's
// id, the core data path, the common data, user data and documents folders, one further
// text, a count (1000 by default: the most objects a scene lists at once), an integer and
// a byte of flags.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

struct CoreSettings {
    enum Flag : uint8_t {
        FlagReserved = 1,
        FlagOrthoPlanCamera = 2,
        FlagLowSpecMachine = 4,
        FlagSSAO = 8,
        FlagBloom = 16,
    };

    Pyx::PString userId{u""};
    Pyx::PString corePath{u""};
    Pyx::String commonDataFolder;
    Pyx::String userDataFolder;
    Pyx::String documentsFolder;
    Pyx::PString extra{u""};
    int32_t objectListLimit = 1000;
    int32_t value = 0;
    uint8_t flags = 0;
};

// Class types of the home model's objects, registered once before the first object.
struct KVRClassTypeInfo {
    static void InitClassTypes() { initialised() = true; }
    static bool AreClassTypesInitialised() { return initialised(); }

private:
    static bool& initialised() {
        static bool done = false;
        return done;
    }
};
