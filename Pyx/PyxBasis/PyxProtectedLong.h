// An interlocked 32-bit counter: Increment and Decrement return the new value, so
// exactly one caller sees a count reach a given value (reference counts rely on
// it to release an object once).
#pragma once

#include <atomic>
#include <cstdint>

namespace Pyx {

class ProtectedLong {
public:
    explicit ProtectedLong(int32_t value = 0) : value_(value) {}
    // Copying takes the value at the time of the copy.
    ProtectedLong(const ProtectedLong& other) : value_(other.Get()) {}
    ProtectedLong& operator=(const ProtectedLong& other) {
        Set(other.Get());
        return *this;
    }

    int32_t Increment() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Decrement() { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t Get() const { return value_.load(std::memory_order_acquire); }
    void Set(int32_t value) { value_.store(value, std::memory_order_release); }
    // Stores the new value and returns the old one.
    int32_t Exchange(int32_t value) { return value_.exchange(value, std::memory_order_acq_rel); }
    // Stores `value` when the counter holds `expected`; returns the value found.
    int32_t CompareExchange(int32_t value, int32_t expected) {
        value_.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
        return expected;
    }
    operator int32_t() const { return Get(); }

private:
    std::atomic<int32_t> value_;
};

}  // namespace Pyx
