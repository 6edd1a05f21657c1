// Pyx::Array<T>: a growable array with contiguous storage.
//
// Fields: count, capacity and growth step (all elements, unsigned 32-bit) and
// one storage block of capacity elements from the container allocator.
// Elements are constructed when added and destroyed when removed or cleared,
// so an array of AutoReference releases its references and an array of
// interned strings releases its texts; pointers are never deleted.
//
// Growth: when an append needs room for n elements in all, the capacity becomes
// GetGrowSize(n): with growth step 0 it is 1 + floor(n * 1.7f) (the factor is
// the single-precision value nearest 1.7, so 16 -> 28, 17 -> 29, 100 -> 171);
// with a step s it is n rounded up to a multiple of s.
//
// Iterators are {array, index}; the null iterator is {null, 0}. Stepping past
// the last element gives the null iterator.
//
// Not locked: callers that share an array between threads lock around it.
#pragma once

#include "Pyx/PyxBasis/PyxCheck.h"
#include "Pyx/PyxBasis/PyxContainerAlloc.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace Pyx {

template <class T>
class Array {
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned element type");

public:
    template <class A, class E>
    class IteratorT {
    public:
        IteratorT() noexcept = default;
        IteratorT(A* array, uint32_t index) noexcept : array_(array), index_(index) {}
        template <class A2, class E2>
        IteratorT(const IteratorT<A2, E2>& other) noexcept : array_(other.GetArray()), index_(other.GetIndex()) {}

        bool IsNull() const noexcept { return array_ == nullptr; }
        A* GetArray() const noexcept { return array_; }
        uint32_t GetIndex() const noexcept { return index_; }
        E& operator*() const noexcept { return (*array_)[index_]; }
        E* operator->() const noexcept { return &(*array_)[index_]; }
        IteratorT& operator++() noexcept {
            if (array_ != nullptr && ++index_ >= array_->GetCount()) *this = IteratorT();
            return *this;
        }
        template <class A2, class E2>
        bool operator==(const IteratorT<A2, E2>& other) const noexcept {
            return array_ == other.GetArray() && index_ == other.GetIndex();
        }

    private:
        A* array_ = nullptr;
        uint32_t index_ = 0;
    };
    using Iterator = IteratorT<Array, T>;
    using ConstIterator = IteratorT<const Array, const T>;

    static constexpr uint32_t kDefaultCapacity = 16;

    Array() : Array(kDefaultCapacity, 0) {}
    // Storage for `capacity` elements at once (none for 0).
    explicit Array(uint32_t capacity, uint32_t growStep = 0) : growStep_(growStep) {
        if (capacity != 0) {
            items_ = Allocate(capacity);
            capacity_ = capacity;
        }
    }
    // Keeps the growth step, starts without storage, then copies as operator=.
    Array(const Array& other) : growStep_(other.growStep_) { *this = other; }
    ~Array() {
        Clear();
        ContainerAlloc::Delete(items_);
    }

    // Empties this array; when the other has storage, takes its capacity if
    // larger than this one's and copies its elements. An other without storage
    // leaves this one empty with its own storage kept.
    Array& operator=(const Array& other) {
        if (this == &other) return *this;
        Clear();
        if (other.items_ == nullptr) return *this;
        if (capacity_ < other.capacity_) {
            T* fresh = Allocate(other.capacity_);
            ContainerAlloc::Delete(items_);
            items_ = fresh;
            capacity_ = other.capacity_;
        }
        for (uint32_t i = 0; i < other.count_; ++i) {
            new (items_ + i) T(other.items_[i]);
            ++count_;
        }
        return *this;
    }

    uint32_t GetCount() const noexcept { return count_; }
    uint32_t GetCapacity() const noexcept { return capacity_; }
    uint32_t GetGrowStep() const noexcept { return growStep_; }
    bool IsEmpty() const noexcept { return count_ == 0; }
    // `index` below GetCount().
    T& operator[](uint32_t index) noexcept {
        PYX_CHECK(index < count_, "Pyx::Array index within the count");
        return items_[index];
    }
    const T& operator[](uint32_t index) const noexcept {
        PYX_CHECK(index < count_, "Pyx::Array index within the count");
        return items_[index];
    }
    T* GetItems() noexcept { return items_; }
    const T* GetItems() const noexcept { return items_; }

    // The capacity to use for n elements.
    uint32_t GetGrowSize(uint32_t n) const {
        if (n <= capacity_) return capacity_;
        if (growStep_ == 0) {
            const double grown = 1.0 + static_cast<double>(n) * static_cast<double>(1.7f);
            if (grown > 4294967295.0) throw std::bad_alloc();
            return static_cast<uint32_t>(grown);
        }
        const uint64_t rounded = (static_cast<uint64_t>(n) + growStep_ - 1) / growStep_ * growStep_;
        if (rounded > UINT32_MAX) throw std::bad_alloc();
        return static_cast<uint32_t>(rounded);
    }

    // Enlarges the capacity by n slots; the elements move to the new storage.
    void Grow(uint32_t n) {
        if (n == 0) return;
        if (n > UINT32_MAX - capacity_) throw std::bad_alloc();
        T* fresh = Allocate(capacity_ + n);
        for (uint32_t i = 0; i < count_; ++i) {
            new (fresh + i) T(std::move(items_[i]));
            items_[i].~T();
        }
        ContainerAlloc::Delete(items_);
        items_ = fresh;
        capacity_ += n;
    }

    // Makes room for n more elements.
    void Reserve(uint32_t n) {
        if (n > UINT32_MAX - count_) throw std::bad_alloc();
        if (count_ + n > capacity_) Grow(GetGrowSize(count_ + n) - capacity_);
    }

    void Add(const T& item) {
        if (count_ < capacity_) {
            new (items_ + count_) T(item);
        } else {
            T copy(item);  // `item` may live in this array's storage
            Reserve(1);
            new (items_ + count_) T(std::move(copy));
        }
        ++count_;
    }

    // Appends n elements of a plain array, first to last, or last to first
    // when `reverse` is set. Returns the new count.
    uint32_t AddRange(const T* items, int n, bool reverse) {
        if (n <= 0) return count_;
        Reserve(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            new (items_ + count_) T(items[reverse ? n - 1 - i : i]);
            ++count_;
        }
        return count_;
    }

    // Removes the last element and hands it over (an empty array gives T()).
    T PopBack() {
        if (count_ == 0) return T();
        T last(std::move(items_[count_ - 1]));
        items_[--count_].~T();
        return last;
    }

    Iterator First() noexcept { return count_ != 0 ? Iterator(this, 0) : Iterator(); }
    ConstIterator First() const noexcept { return count_ != 0 ? ConstIterator(this, 0) : ConstIterator(); }

    // The first element equal to `item`, or the null iterator.
    Iterator Find(const T& item) noexcept {
        for (uint32_t i = 0; i < count_; ++i)
            if (items_[i] == item) return Iterator(this, i);
        return Iterator();
    }

    // Removes the element at `at`; the following ones move down. Returns the
    // iterator at the same index (the next element), or the null iterator when
    // the removed one was the last. An iterator of another array or past the
    // end removes nothing and gives the null iterator.
    Iterator Remove(const ConstIterator& at) {
        if (at.GetArray() != this || at.GetIndex() >= count_) return Iterator();
        const uint32_t index = at.GetIndex();
        for (uint32_t i = index; i + 1 < count_; ++i) items_[i] = std::move(items_[i + 1]);
        items_[--count_].~T();
        return index < count_ ? Iterator(this, index) : Iterator();
    }

    // Destroys every element (releasing references); the storage is kept.
    void Clear() noexcept {
        while (count_ != 0) items_[--count_].~T();
    }

private:
    static T* Allocate(uint32_t n) { return static_cast<T*>(ContainerAlloc::NewArray(n, sizeof(T))); }

    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t growStep_ = 0;
    T* items_ = nullptr;
};

}  // namespace Pyx
