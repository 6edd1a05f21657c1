// Safe references to engine objects. Every SafeElement is entered in the one
// process-wide cache while it lives; the cache hands each element a slot index
// and a serial number that no later element of the same slot repeats. A
// CacheSafePointer keeps {cache, object, serial, index} and answers null once the
// object is gone, so holders never touch a destroyed object. The cache reports
// how many elements it holds (callers refuse to add objects above a limit).
#pragma once

#include <cstdint>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

class SafeElement;

class SafeElementCache {
public:
    // Number of live elements.
    uint32_t GetCount() const;
    // The element in `index` when it still carries `serial`, else null.
    SafeElement* Get(uint32_t index, uint32_t serial) const;

private:
    friend class SafeElement;
    struct Slot {
        SafeElement* element = nullptr;
        uint32_t serial = 0;
    };
    void Enter(SafeElement* e) VELMORA_EXCLUDES(mutex_);
    void Leave(SafeElement* e) VELMORA_EXCLUDES(mutex_);

    mutable CheckedMutex mutex_;
    std::vector<Slot> slots_ VELMORA_GUARDED_BY(mutex_);
    std::vector<uint32_t> free_ VELMORA_GUARDED_BY(mutex_);
    uint32_t count_ VELMORA_GUARDED_BY(mutex_) = 0;
};

class SafeElement {
public:
    SafeElement();
    SafeElement(const SafeElement&);  // a copy is a new element with its own slot
    SafeElement& operator=(const SafeElement&) { return *this; }
    virtual ~SafeElement();

    uint32_t GetSafeIndex() const { return index_; }
    uint32_t GetSafeSerial() const { return serial_; }

    static SafeElementCache* GetCache();

private:
    friend class SafeElementCache;
    uint32_t index_ = 0;
    uint32_t serial_ = 0;
};

template <typename T>
class CacheSafePointer {
public:
    CacheSafePointer() = default;
    explicit CacheSafePointer(T* object) { Set(object); }

    void Set(T* object) {
        object_ = object;
        cache_ = object ? SafeElement::GetCache() : nullptr;
        index_ = object ? object->GetSafeIndex() : 0;
        serial_ = object ? object->GetSafeSerial() : 0;
    }
    // The object while it lives, else null.
    T* Get() const {
        if (!cache_ || !object_)
            return nullptr;
        return cache_->Get(index_, serial_) ? object_ : nullptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    uint32_t GetIndex() const { return index_; }
    uint32_t GetSerial() const { return serial_; }

private:
    SafeElementCache* cache_ = nullptr;
    T* object_ = nullptr;
    uint32_t serial_ = 0;
    uint32_t index_ = 0;
};

}  // namespace Pyx
