// Pyx::FastDynamicArray<T, N, Order>: the block list of PyxDynamicArray.h that
// can sort its elements by an ordering (Pyx::Less by default, which uses
// operator<). Keymaps keep their entries in it, sorted by priority.
//
// Sort is stable: elements that the ordering finds equal keep their order of
// addition however many there are, and the blocks keep their shape (each block
// holds as many elements as before).
#pragma once

#include "Pyx/PyxBasis/PyxDynamicArray.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Pyx {

template <class A, class B = A>
struct Less {
    bool operator()(const A& a, const B& b) const { return a < b; }
};

template <class T, int N = 13, class Order = Less<T, T>>
class FastDynamicArray : public DynamicArray<T, N> {
public:
    void Sort() {
        std::vector<T> items;
        items.reserve(this->GetCount());
        for (auto it = this->First(); !it.IsEnd(); ++it) items.push_back(std::move(*it));
        std::stable_sort(items.begin(), items.end(), Order());
        auto from = items.begin();
        for (auto it = this->First(); !it.IsEnd(); ++it) *it = std::move(*from++);
    }
};

}  // namespace Pyx
