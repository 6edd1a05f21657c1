// What the home model asks of the application through the container the application
// hands to the core (KVRCore::SetCoreContainer): typed states by interned key, texts of
// the program's string table and the ray under the mouse. The base knows no key: every
// query answers false or the caller's default.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxGfx/PyxRay.h"

class KVRCoreContainer {
public:
    virtual ~KVRCoreContainer() = default;
    virtual bool GetBoolState(const Pyx::PString& key) { return false; }
    // True when the key is known; otherwise `value` becomes the default.
    virtual bool GetStringState(const Pyx::PString& key, Pyx::PString& value, const Pyx::PString& def) {
        value = def;
        return false;
    }
    virtual bool GetIntState(const Pyx::PString& key, int32_t& value, int32_t def) {
        value = def;
        return false;
    }
    virtual bool GetFloatState(const Pyx::PString& key, float& value, float def) {
        value = def;
        return false;
    }
    virtual Pyx::PString GetLocalisedText(uint32_t id) { return Pyx::PString(u""); }
    virtual Pyx::Ray GetMouseRay() { return {}; }
    // Reserved by the home model; applications answer 0.
    virtual int32_t GetReserved() { return 0; }
};
