/*
 * Gives each live element a slot and a serial number under one mutex, so that a stored index and
 * serial can later be tested for a live object. Constructors enter the element and the destructor
 * leaves, which puts the slot on a free list for reuse.
 */
#include "Pyx/PyxBasis/PyxSafeElement.h"

namespace Pyx {

uint32_t SafeElementCache::GetCount() const {
    Pyx::MutexLock lock(mutex_);
    return count_;
}

SafeElement* SafeElementCache::Get(uint32_t index, uint32_t serial) const {
    Pyx::MutexLock lock(mutex_);
    if (index >= slots_.size() || serial == 0)
        return nullptr;
    const Slot& s = slots_[index];
    return s.serial == serial ? s.element : nullptr;
}

void SafeElementCache::Enter(SafeElement* e) {
    Pyx::MutexLock lock(mutex_);
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{});
    }
    Slot& s = slots_[index];
    s.element = e;
    // The serial moves on both entering and leaving: a slot's first element gets 1, leaving makes
    // it 2, and the next element gets 3, so a reference holding 1 no longer matches.
    if (++s.serial == 0)
        s.serial = 1;  // serial 0 never names a live element
    e->index_ = index;
    e->serial_ = s.serial;
    ++count_;
}

void SafeElementCache::Leave(SafeElement* e) {
    Pyx::MutexLock lock(mutex_);
    if (e->index_ >= slots_.size())
        return;
    Slot& s = slots_[e->index_];
    // Only the element that occupies the slot may free it; otherwise the slot would be listed as
    // free twice.
    if (s.element != e)
        return;
    s.element = nullptr;
    ++s.serial;  // old references stop matching at once
    free_.push_back(e->index_);
    --count_;
}

SafeElementCache* SafeElement::GetCache() {
    // Never destroyed: elements with static storage may leave it at exit.
    static SafeElementCache* cache = new SafeElementCache;
    return cache;
}

SafeElement::SafeElement() { GetCache()->Enter(this); }
SafeElement::SafeElement(const SafeElement&) { GetCache()->Enter(this); }
SafeElement::~SafeElement() { GetCache()->Leave(this); }

}  // namespace Pyx
