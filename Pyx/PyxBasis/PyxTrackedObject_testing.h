// Test helper: a reference-counted object that records its deletion.
#pragma once

#include "Pyx/PyxBasis/PyxReference.h"

#include <atomic>

namespace pyx_testing {

struct Tracked : Pyx::ReferenceCount {
    explicit Tracked(std::atomic<int>* deletions, int value = 0) : deletions(deletions), value(value) {}
    void DeleteThis() override {
        deletions->fetch_add(1);
        delete this;
    }
    std::atomic<int>* deletions;
    int value;
};

}  // namespace pyx_testing
