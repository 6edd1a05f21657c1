// Event payloads and sender records of the named-event system.
//
// EventMsgBase is a reference-counted record: the message name (an interned
// string) and a 32-bit type word, followed by the fields of the derived payload.
// Clone makes a heap copy with the payload's copy constructor; the event system
// clones a payload it has to keep beyond the send call (a queued event) and
// releases the copy exactly once, after delivery or when a newer event replaces
// it. A copy is a new object: its count starts at 1, never at the source's.
//
// EventMsgTemplate<Name, Type, T> binds payload type T to one message name: its
// constructor fills the base with the name constant and the type word, and its
// Clone copies a T. A payload type derives from EventMsgTemplate<..., T> and adds
// its fields.
//
// SendInfo records where a send came from (source file and line) for
// diagnostics; every send site keeps one as a function-local static.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"

namespace Pyx {

class EventMsgBase : public ReferenceCount {
public:
    EventMsgBase(const PString& name, int32_t type) : name_(name), type_(type) {}
    EventMsgBase(const EventMsgBase& other) : ReferenceCount(), name_(other.name_), type_(other.type_) {}
    EventMsgBase& operator=(const EventMsgBase& other) {
        name_ = other.name_;
        type_ = other.type_;
        return *this;
    }
    ~EventMsgBase() override = default;

    // A new heap copy (count 1) of the whole payload.
    virtual EventMsgBase* Clone() const { return new EventMsgBase(*this); }

    const PString& GetName() const { return name_; }
    int32_t GetType() const { return type_; }

private:
    PString name_;
    int32_t type_;
};

template <const PString& Name, int32_t Type, class T>
class EventMsgTemplate : public EventMsgBase {
public:
    EventMsgTemplate() : EventMsgBase(Name, Type) {}
    EventMsgBase* Clone() const override { return new T(static_cast<const T&>(*this)); }
};

struct SendInfo {
    SendInfo(const char* file, int32_t line) : file(file), line(line) {}
    const char* file;
    int32_t line;
};

}  // namespace Pyx
