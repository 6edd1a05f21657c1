// Pyx::DynamicArray<T, N>: a block list, N elements (13 by default) per block.
//
// The array holds a pointer to its first block, or null when empty. Blocks
// form a ring: the first block's previous block is the last one. Each block
// holds {next, previous, count (0..N), N slots}. Elements are appended to the
// last block only; a full last block gets a new block after it, so elements
// never move when the array grows. Removing moves the later elements of the
// same block down; a block that becomes empty is unlinked and freed.
// CopyFrom copies block by block (a block that is not full stays so).
//
// An iterator is {element, first block, current block}; the end is the null
// element. Stepping or advancing past either end gives the end.
//
// Elements are constructed when added and destroyed when removed or freed.
// Not locked: one thread at a time.
#pragma once

#include "Pyx/PyxBasis/PyxContainerAlloc.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Pyx {

template <class T, int N = 13>
class DynamicArray {
    static_assert(N > 0, "blocks hold at least one element");
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned element type");

protected:
    struct Block {
        Block* next;
        Block* prev;
        int32_t count;
        alignas(T) unsigned char slots[N * sizeof(T)];

        T* Slot(int32_t i) noexcept { return std::launder(reinterpret_cast<T*>(slots)) + i; }
    };

public:
    template <class E>
    class IteratorT {
    public:
        IteratorT() noexcept = default;
        template <class E2>
        IteratorT(const IteratorT<E2>& other) noexcept
            : element_(other.element_), first_(other.first_), current_(other.current_) {}

        bool IsEnd() const noexcept { return element_ == nullptr; }
        E& operator*() const noexcept { return *element_; }
        E* operator->() const noexcept { return element_; }
        template <class E2>
        bool operator==(const IteratorT<E2>& other) const noexcept { return element_ == other.element_; }

        IteratorT& operator++() noexcept {
            if (element_ == nullptr) return *this;
            if (IndexInBlock() + 1 < current_->count) {
                ++element_;
            } else {
                current_ = current_->next;
                element_ = current_ == first_ ? nullptr : current_->Slot(0);
            }
            return *this;
        }

        // Moves n elements on, or back for negative n, across blocks; passing
        // either end of the array gives the end.
        IteratorT& Advance(int n) noexcept {
            if (element_ == nullptr) return *this;
            if (n >= 0) {
                int64_t index = IndexInBlock() + static_cast<int64_t>(n);
                while (index >= current_->count) {
                    index -= current_->count;
                    current_ = current_->next;
                    if (current_ == first_) return *this = IteratorT();
                }
                element_ = current_->Slot(static_cast<int32_t>(index));
            } else {
                int64_t distance = (current_->count - IndexInBlock()) - static_cast<int64_t>(n);
                while (distance > current_->count) {
                    if (current_ == first_) return *this = IteratorT();
                    distance -= current_->count;
                    current_ = current_->prev;
                }
                element_ = current_->Slot(static_cast<int32_t>(current_->count - distance));
            }
            return *this;
        }

    private:
        friend class DynamicArray;
        template <class>
        friend class IteratorT;
        IteratorT(T* element, Block* first, Block* current) noexcept
            : element_(element), first_(first), current_(current) {}
        int32_t IndexInBlock() const noexcept { return static_cast<int32_t>(element_ - current_->Slot(0)); }

        T* element_ = nullptr;
        Block* first_ = nullptr;
        Block* current_ = nullptr;
    };
    using Iterator = IteratorT<T>;
    using ConstIterator = IteratorT<const T>;

    DynamicArray() noexcept = default;
    DynamicArray(const DynamicArray& other) { CopyFrom(other); }
    ~DynamicArray() { FreeBlocks(); }

    DynamicArray& operator=(const DynamicArray& other) {
        if (this != &other) {
            FreeBlocks();
            CopyFrom(other);
        }
        return *this;
    }

    bool IsEmpty() const noexcept { return first_ == nullptr; }
    // Walks the blocks.
    uint32_t GetCount() const noexcept {
        uint32_t n = 0;
        ForEachBlock([&](Block* b) { n += static_cast<uint32_t>(b->count); });
        return n;
    }
    uint32_t GetBlockCount() const noexcept {
        uint32_t n = 0;
        ForEachBlock([&](Block*) { ++n; });
        return n;
    }

    void Add(const T& item) {
        Block* last = first_ != nullptr ? first_->prev : nullptr;
        if (last == nullptr || last->count == N) {
            T copy(item);  // `item` may live in this array
            last = AppendBlock();
            new (last->Slot(last->count)) T(std::move(copy));
        } else {
            new (last->Slot(last->count)) T(item);
        }
        ++last->count;
    }

    Iterator First() noexcept { return Iterator(first_ ? first_->Slot(0) : nullptr, first_, first_); }
    ConstIterator First() const noexcept { return const_cast<DynamicArray*>(this)->First(); }
    static Iterator End() noexcept { return Iterator(); }

    // Removes the element at `at`. Returns the iterator of the element that
    // followed it, or the end. An empty array or an end iterator: `at` back.
    Iterator Remove(const ConstIterator& at) {
        if (first_ == nullptr || at.element_ == nullptr) return Iterator(at.element_, at.first_, at.current_);
        Block* block = at.current_;
        const int32_t index = at.IndexInBlock();
        for (int32_t i = index; i + 1 < block->count; ++i) *block->Slot(i) = std::move(*block->Slot(i + 1));
        block->Slot(--block->count)->~T();
        if (index < block->count) return Iterator(block->Slot(index), first_, block);

        Block* next = block->next;
        if (block->count == 0) {
            if (next == block) {
                first_ = nullptr;
                ContainerAlloc::Delete(block);
                return Iterator();
            }
            block->prev->next = next;
            next->prev = block->prev;
            if (block == first_) {
                first_ = next;
                ContainerAlloc::Delete(block);
                return Iterator(next->Slot(0), first_, next);
            }
            ContainerAlloc::Delete(block);
        }
        return next == first_ ? Iterator() : Iterator(next->Slot(0), first_, next);
    }

    // Appends a copy of every block of `other`, block by block.
    void CopyFrom(const DynamicArray& other) {
        if (other.first_ == nullptr) return;
        Block* const stop = other.first_->prev;  // copying an array into itself ends here
        for (Block* source = other.first_;; source = source->next) {
            Block* copy = AppendBlock();
            for (int32_t i = 0; i < source->count; ++i) {
                new (copy->Slot(i)) T(*source->Slot(i));
                ++copy->count;
            }
            if (source == stop) break;
        }
    }

    // Destroys every element and frees every block; the array becomes empty.
    void FreeBlocks() noexcept {
        while (first_ != nullptr) {
            Block* block = first_;
            first_ = block->next == block ? nullptr : block->next;
            if (first_ != nullptr) {
                first_->prev = block->prev;
                block->prev->next = first_;
            }
            for (int32_t i = 0; i < block->count; ++i) block->Slot(i)->~T();
            ContainerAlloc::Delete(block);
        }
    }
    void Clear() noexcept { FreeBlocks(); }

protected:
    template <class F>
    void ForEachBlock(F f) const {
        if (first_ == nullptr) return;
        Block* b = first_;
        do {
            f(b);
            b = b->next;
        } while (b != first_);
    }

    // A new empty block linked after the last one (or as the only one).
    Block* AppendBlock() {
        Block* block = new (ContainerAlloc::New(sizeof(Block))) Block;
        block->count = 0;
        if (first_ == nullptr) {
            block->next = block->prev = block;
            first_ = block;
        } else {
            Block* last = first_->prev;
            block->next = first_;
            block->prev = last;
            last->next = block;
            first_->prev = block;
        }
        return block;
    }

    Block* first_ = nullptr;
};

}  // namespace Pyx
