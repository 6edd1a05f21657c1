// The set of processors a thread may run on, of whatever size the machine
// needs (the default cpu_set_t stops at 1024 processors; larger sets are read
// by growing the buffer until the kernel accepts it). Thread 0 is the caller.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Pyx {

class AffinitySet {
public:
    AffinitySet() = default;
    ~AffinitySet();
    AffinitySet(const AffinitySet&) = delete;
    AffinitySet& operator=(const AffinitySet&) = delete;

    // False when the set cannot be read (no such thread, no memory).
    bool Read(pid_t thread);
    bool Apply(pid_t thread) const;
    // A set of the same size holding the processors of `mask` (0..63).
    bool AssignMask(uint64_t mask);

    int Count() const;
    // Processors 0..63 as a mask.
    uint64_t LowMask() const;

private:
    bool Allocate(size_t cpus);

    cpu_set_t* set_ = nullptr;
    size_t size_ = 0;  // bytes
};

}  // namespace Pyx
