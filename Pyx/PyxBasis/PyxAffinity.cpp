/*
 * Owns a heap-allocated processor set together with its byte size, which the CPU_*_S macros and
 * the scheduler calls need beside the pointer. Read and AssignMask fill the set, Apply puts it
 * into force, and Count and LowMask inspect it.
 */
#include "Pyx/PyxBasis/PyxAffinity.h"

#include <cerrno>

namespace Pyx {

AffinitySet::~AffinitySet() {
    if (set_) CPU_FREE(set_);
}

bool AffinitySet::Allocate(size_t cpus) {
    if (set_) CPU_FREE(set_);
    set_ = CPU_ALLOC(cpus);
    size_ = set_ ? CPU_ALLOC_SIZE(cpus) : 0;
    if (set_) CPU_ZERO_S(size_, set_);
    return set_ != nullptr;
}

bool AffinitySet::Read(pid_t thread) {
    // Tries 1024, 2048 and so on up to 1048576 processors; EINVAL means the buffer is smaller than
    // the kernel's mask, and another error ends the search.
    for (size_t cpus = 1024; cpus <= (size_t{1} << 20); cpus *= 2) {
        if (!Allocate(cpus)) return false;
        if (sched_getaffinity(thread, size_, set_) == 0) return true;
        if (errno != EINVAL) break;
    }
    if (set_) CPU_FREE(set_);
    set_ = nullptr;
    size_ = 0;
    return false;
}

bool AffinitySet::Apply(pid_t thread) const { return set_ && sched_setaffinity(thread, size_, set_) == 0; }

bool AffinitySet::AssignMask(uint64_t mask) {
    if (!set_ && !Allocate(1024)) return false;
    // Processors from 64 up are cleared too, whatever an earlier Read found.
    CPU_ZERO_S(size_, set_);
    for (int i = 0; i < 64; ++i) {
        if (mask & (uint64_t{1} << i)) CPU_SET_S(i, size_, set_);
    }
    return true;
}

int AffinitySet::Count() const { return set_ ? CPU_COUNT_S(size_, set_) : 0; }

uint64_t AffinitySet::LowMask() const {
    uint64_t mask = 0;
    for (int i = 0; set_ && i < 64; ++i) {
        if (CPU_ISSET_S(i, size_, set_)) mask |= uint64_t{1} << i;
    }
    return mask;
}

}  // namespace Pyx
