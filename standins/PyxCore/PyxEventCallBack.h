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
    [[maybe_unused]] uint32_t word_ = 0;
};

// The common part of the member-function callbacks: the listening object, the
// member, and equality of kind, object and member.
template <class Derived, class C, class MemberType>
class EventCallCpp : public EventCallBackBase {
public:
    using Member = MemberType;
    EventCallCpp(const PString& name, C* object, Member member) : EventCallBackBase(name), object_(object), member_(member) {}

    bool Equals(const EventCallBackBase& other) const override {
        if (other.Kind() != Kind())
            return false;
        const auto& o = static_cast<const EventCallCpp&>(other);
        return o.object_ == object_ && o.member_ == member_;
    }
    void* GetObject() const override { return object_; }
    const void* Kind() const override {
        static const char tag = 0;
        return &tag;
    }

protected:
    C* object_;
    Member member_;
};

template <class C>
class EventCallCppP : public EventCallCpp<EventCallCppP<C>, C, void (C::*)(const PString&, EventMsgBase*)> {
    using Base = EventCallCpp<EventCallCppP<C>, C, void (C::*)(const PString&, EventMsgBase*)>;

public:
    using Base::Base;
    int32_t Call(const PString& message, EventMsgBase* payload) override {
        C* object = this->object_;
        auto member = this->member_;
        if (!member || !object)
            return 0;
        (object->*member)(message, payload);
        return 1;
    }
};

template <class C>
class EventCallCppN : public EventCallCpp<EventCallCppN<C>, C, void (C::*)()> {
    using Base = EventCallCpp<EventCallCppN<C>, C, void (C::*)()>;

public:
    using Base::Base;
    int32_t Call(const PString&, EventMsgBase*) override {
        C* object = this->object_;
        auto member = this->member_;
        if (!member || !object)
            return 0;
        (object->*member)();
        return 1;
    }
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
