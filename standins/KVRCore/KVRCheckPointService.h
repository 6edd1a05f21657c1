// An undo step for one service of one object: a step of the home's changes
// (KVRCheckPointSerialiseHome.h), so Undo puts the service back as it was before the
// change, and the value the service had when the step was made. Two steps for the same
// object, service type and service id are the same step.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"
#include "standins/KVRCore/KVRObject.h"

class KVRCheckPointService : public KVRCheckPointSerialiseHome {
public:
    KVRCheckPointService(const Pyx::PString& object, const Pyx::PString& serviceType, const Pyx::PString& serviceId)
        : object_(object), serviceType_(serviceType), serviceId_(serviceId) {}

    void PerformCheckPoint() override {
        KVRObject* object = KVRObject::GetObjectByLocalUniqueID(object_);
        saved_ = object ? object->GetServiceValueText(serviceId_) : Pyx::PString();
    }
    bool IsSameStep(const KVRCheckPointOperation& other) const override {
        const auto* o = dynamic_cast<const KVRCheckPointService*>(&other);
        return o && o->object_ == object_ && o->serviceType_ == serviceType_ && o->serviceId_ == serviceId_;
    }

    const Pyx::PString& GetObjectID() const { return object_; }
    const Pyx::PString& GetServiceID() const { return serviceId_; }
    // The value captured when the step was made (null before).
    const Pyx::PString& GetSavedValue() const { return saved_; }

private:
    Pyx::PString object_, serviceType_, serviceId_;
    Pyx::PString saved_;
};
