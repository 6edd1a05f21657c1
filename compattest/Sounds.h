// The wizard's sounds as recorded events.
//
// The program plays its sounds by id; it ships no wave data under those ids,
// so no sound of its own is ever heard. Each request is kept as an event
// (id and whether it was to play to its end before going on), so the sounds a
// run asked for can be read back, and is logged on the channel "KVRDiag".
#pragma once

#include <mutex>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::compat {

struct SoundEvent {
    int id = 0;
    bool synchronous = false;
    bool operator==(const SoundEvent&) const = default;
};

class Sounds {
public:
    void Play(int id, bool synchronous = false);
    std::vector<SoundEvent> Played() const;

private:
    mutable Pyx::CheckedMutex mutex_;
    std::vector<SoundEvent> played_ VELMORA_GUARDED_BY(mutex_);
};

}  // namespace velmora::compat
