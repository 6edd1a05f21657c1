// Listener callbacks of the named-event system.
//
// A callback is a heap object with an interlocked reference count that starts
// at 0; whoever holds it adds a reference, and the release that brings the count
// back to 0 deletes it. EventCallBackExternal is the handle callers pass to
// ExpressInterest and RevokeInterest: it holds one reference while it lives.
//
// EventCallCppP<C> calls a member of C with the message name and the payload
// (null for an event without payload); EventCallCppN<C> calls a member that takes
// nothing. Two callbacks are equal when they are of the same kind and name the
// same object and the same member function, which is how RevokeInterest finds
// the registration made with an earlier, equal callback.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxProtectedLong.h"

namespace Pyx {

class EventMsgBase;

template <class R>
class CallBackBase;

template <>
class CallBackBase<void> {
public:
    CallBackBase() = default;
    CallBackBase(const CallBackBase&) = delete;
    CallBackBase& operator=(const CallBackBase&) = delete;
    virtual ~CallBackBase() = default;

    int32_t AddReference() { return refs_.Increment(); }
    int32_t ReleaseReference() {
        int32_t left = refs_.Decrement();
        if (left == 0)
            delete this;
        return left;
    }
    int32_t GetReferenceCount() const { return refs_.Get(); }

private:
    ProtectedLong refs_{0};
};

class EventCallBackBase : public CallBackBase<void> {
public:
    // `name` names the listener, as "KVRAppMessageHandler::OnLevelChanged".
    explicit EventCallBackBase(const PString& name) : name_(name) {}

    // Runs the listener; 0 when there is nothing to call.
    virtual int32_t Call(const PString& message, EventMsgBase* payload) = 0;
    virtual bool Equals(const EventCallBackBase& other) const = 0;
    // The listening object.
    virtual void* GetObject() const = 0;

    const PString& GetName() const { return name_; }
    // Distinguishes the callback kinds for Equals.
    virtual const void* Kind() const = 0;

private:
    PString name_;
    uint32_t word_ = 0;
};

template <class C>
class EventCallCppP : public EventCallBackBase {
public:
    using Member = void (C::*)(const PString& message, EventMsgBase* payload);
    EventCallCppP(const PString& name, C* object, Member member) : EventCallBackBase(name), object_(object), member_(member) {}

    int32_t Call(const PString& message, EventMsgBase* payload) override {
        if (!member_ || !object_)
            return 0;
        (object_->*member_)(message, payload);
        return 1;
    }
    bool Equals(const EventCallBackBase& other) const override {
        if (other.Kind() != Kind())
            return false;
        const auto& o = static_cast<const EventCallCppP&>(other);
        return o.object_ == object_ && o.member_ == member_;
    }
    void* GetObject() const override { return object_; }
    const void* Kind() const override {
        static const char tag = 0;
        return &tag;
    }

private:
    C* object_;
    Member member_;
};

template <class C>
class EventCallCppN : public EventCallBackBase {
public:
    using Member = void (C::*)();
    EventCallCppN(const PString& name, C* object, Member member) : EventCallBackBase(name), object_(object), member_(member) {}

    int32_t Call(const PString&, EventMsgBase*) override {
        if (!member_ || !object_)
            return 0;
        (object_->*member_)();
        return 1;
    }
    bool Equals(const EventCallBackBase& other) const override {
        if (other.Kind() != Kind())
            return false;
        const auto& o = static_cast<const EventCallCppN&>(other);
        return o.object_ == object_ && o.member_ == member_;
    }
    void* GetObject() const override { return object_; }
    const void* Kind() const override {
        static const char tag = 0;
        return &tag;
    }

private:
    C* object_;
    Member member_;
};

class EventCallBackExternal {
public:
    explicit EventCallBackExternal(EventCallBackBase* callback) : callback_(callback) {
        if (callback_)
            callback_->AddReference();
    }
    EventCallBackExternal(const EventCallBackExternal& other) : EventCallBackExternal(other.callback_) {}
    EventCallBackExternal& operator=(const EventCallBackExternal&) = delete;
    ~EventCallBackExternal() {
        if (callback_)
            callback_->ReleaseReference();
    }
    EventCallBackBase* Get() const { return callback_; }

private:
    EventCallBackBase* callback_;
};

}  // namespace Pyx
