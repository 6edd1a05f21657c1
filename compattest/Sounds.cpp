/*
 * Appends each request to a list under a mutex and logs it after unlocking; Played returns a copy,
 * so readers need no lock.
 */
#include "compattest/Sounds.h"

#include "Pyx/PyxBasis/PyxLog.h"

namespace velmora::compat {

void Sounds::Play(int id, bool synchronous) {
    {
        Pyx::MutexLock lock(mutex_);
        played_.push_back({id, synchronous});
    }
    Pyx::Log::GetClient(u"KVRDiag")->OutputString(3, u"sound %d%s\n", id, synchronous ? u" (to its end)" : u"");
}

std::vector<SoundEvent> Sounds::Played() const {
    Pyx::MutexLock lock(mutex_);
    return played_;
}

}  // namespace velmora::compat
