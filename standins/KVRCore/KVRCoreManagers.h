// Managers of the home-model core that the preferences drive: the sound manager (the
// master volume, 0 to 1; Init with the OS and the resource database its sounds come
// from, which fails without one; Update every frame; Done at shutdown) and the constructed-component manager (whether new rooms get
// doors and windows placed automatically).
#pragma once

#include <cstdint>

namespace Pyx {
class OS;
class ResourceDatabase;
}

class KVRSoundManager {
public:
    bool Init(Pyx::OS*, Pyx::ResourceDatabase* sounds) {
        sounds_ = sounds;
        initialised_ = sounds != nullptr;
        return initialised_;
    }
    void Update(float) { ++updates_; }
    void Done() { initialised_ = false; }
    bool IsInitialised() const { return initialised_; }
    Pyx::ResourceDatabase* GetSounds() const { return sounds_; }
    uint32_t GetUpdateCount() const { return updates_; }
    void SetVolume(float volume) {
        volume_ = volume;
        ++changes_;
    }
    float GetVolume() const { return volume_; }
    uint32_t GetChangeCount() const { return changes_; }

private:
    float volume_ = 1.0f;
    uint32_t changes_ = 0;
    Pyx::ResourceDatabase* sounds_ = nullptr;
    bool initialised_ = false;
    uint32_t updates_ = 0;
};

class KVRConstructedComponentManager {
public:
    void SetAutoPlaceDoorsWindows(bool on) { autoPlace_ = on; }
    bool GetAutoPlaceDoorsWindows() const { return autoPlace_; }

private:
    bool autoPlace_ = false;
};

// The measuring instruments the user has placed (rulers, protractors): whether one of
// them is selected, and the removal of the selected one (false when none is).
class KVRInstrumentManager {
public:
    void SetSelectedInstrument(bool selected) { selected_ = selected; }
    bool HasSelectedInstrument() const { return selected_; }
    bool RemoveSelectedObject() {
        if (!selected_) return false;
        selected_ = false;
        ++removed_;
        return true;
    }
    uint32_t GetRemovedCount() const { return removed_; }

private:
    bool selected_ = false;
    uint32_t removed_ = 0;
};
