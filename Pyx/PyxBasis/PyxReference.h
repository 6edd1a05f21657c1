// Reference counting of engine objects.
//
// Pyx::ReferenceCount is the base of every shared engine object (asset records,
// XML nodes, event payloads, keymap events). Its count is a Pyx::ProtectedLong,
// changed only through interlocked increments and decrements, so an object may be
// shared between the main thread and a worker thread. A new object starts at 1
// (its creator's reference); whoever drops the count to 0 calls DeleteThis, which
// by default deletes the object through its virtual destructor. A copy of an
// object is a new object: it starts at 1 too, never with the source's count.
//
// Pyx::AutoReference<T> holds one reference to a T (any type with
// AddReference and ReleaseReference). Construction from a pointer adds a
// reference; Attach takes over a reference the caller already holds.
// Assignment adds the new reference before it drops the old one, so assigning
// an object to a holder that already holds it is safe.
#pragma once

#include <cstdint>
#include <utility>

#include "Pyx/PyxBasis/PyxProtectedLong.h"

namespace Pyx {

class ReferenceCount {
public:
    ReferenceCount() noexcept : count_(1) {}
    ReferenceCount(const ReferenceCount&) noexcept : ReferenceCount() {}
    // Assigning the contents of another object leaves this object's holders alone.
    ReferenceCount& operator=(const ReferenceCount&) noexcept { return *this; }

    // Called by the release that drops the count to 0.
    virtual void DeleteThis() { delete this; }
    virtual ~ReferenceCount() = default;

    // Both return the count after the change.
    int32_t AddReference() noexcept { return count_.Increment(); }
    int32_t ReleaseReference() {
        const int32_t left = count_.Decrement();
        if (left == 0) DeleteThis();
        return left;
    }
    int32_t GetReferenceCount() const noexcept { return count_.Get(); }

private:
    ProtectedLong count_;
};

template <class T>
class AutoReference {
public:
    AutoReference() noexcept = default;
    explicit AutoReference(T* object) noexcept : object_(object) {
        if (object_ != nullptr) object_->AddReference();
    }
    AutoReference(const AutoReference& other) noexcept : AutoReference(other.object_) {}
    AutoReference(AutoReference&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~AutoReference() { Release(); }

    AutoReference& operator=(const AutoReference& other) { return *this = other.object_; }
    AutoReference& operator=(AutoReference&& other) {
        if (this != &other) Attach(std::exchange(other.object_, nullptr));
        return *this;
    }
    AutoReference& operator=(T* object) {
        if (object != nullptr) object->AddReference();
        Attach(object);
        return *this;
    }

    // Stores `object` without adding a reference, then drops the old one.
    void Attach(T* object) {
        T* old = std::exchange(object_, object);
        if (old != nullptr) old->ReleaseReference();
    }
    // Drops the reference and holds nothing.
    void Release() { Attach(nullptr); }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    bool operator==(const AutoReference& other) const noexcept { return object_ == other.object_; }
    bool operator==(const T* other) const noexcept { return object_ == other; }

private:
    T* object_ = nullptr;
};

}  // namespace Pyx
