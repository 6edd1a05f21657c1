// Services of the home model: values that a provider offers to the user interface.
//
// A service is reference counted (the caller of GetService owns the reference it is
// handed). A property service describes one editable property: its id, the name and
// description keys the user interface translates (the main program passes the id for
// all three), the class of the provider that made it, whether it is visible and
// read-only, its category, and its value: a bool, a number with its range and step,
// or one option name out of a list. ValueText gives the value as the text a
// provider's SetServiceValue takes back.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"

class KVRService : public Pyx::ReferenceCount {
public:
    ~KVRService() override = default;
    virtual const Pyx::PString& GetServiceType() const = 0;
};

class KVRPropertyService : public KVRService {
public:
    static const Pyx::PString PROPERTY_SERVICE_TYPE;  // "PropertyService"
    enum Kind : int32_t { KindBool = 0, KindNumeric = 1, KindOptions = 2 };

    const Pyx::PString& GetServiceType() const override { return PROPERTY_SERVICE_TYPE; }
    virtual Kind GetKind() const = 0;
    virtual Pyx::PString ValueText() const = 0;

    const Pyx::PString& GetID() const { return id_; }
    const Pyx::PString& GetNameKey() const { return name_; }
    const Pyx::PString& GetDescriptionKey() const { return description_; }
    const Pyx::PString& GetProviderClass() const { return providerClass_; }
    bool IsVisible() const { return visible_; }
    bool IsReadOnly() const { return readOnly_; }
    const Pyx::PString& GetCategory() const { return category_; }

protected:
    KVRPropertyService(const Pyx::PString& id, const Pyx::PString& name, const Pyx::PString& description,
                       const Pyx::PString& providerClass, bool visible, bool readOnly, const Pyx::PString& category)
        : id_(id), name_(name), description_(description), providerClass_(providerClass), visible_(visible),
          readOnly_(readOnly), category_(category) {}

private:
    Pyx::PString id_, name_, description_, providerClass_;
    bool visible_;
    bool readOnly_;
    Pyx::PString category_;
};

class KVRBoolPropertyService : public KVRPropertyService {
public:
    KVRBoolPropertyService(const Pyx::PString& id, const Pyx::PString& name, const Pyx::PString& description, bool value,
                           const Pyx::PString& providerClass, bool visible, bool readOnly, const Pyx::PString& category)
        : KVRPropertyService(id, name, description, providerClass, visible, readOnly, category), value_(value) {}
    Kind GetKind() const override { return KindBool; }
    Pyx::PString ValueText() const override { return Pyx::PString(value_ ? u"1" : u"0"); }
    bool GetValue() const { return value_; }

private:
    bool value_;
};

// A number with its lowest and highest value and its step; the display type says how
// the user interface shows it (0: a plain number).
class KVRNumericPropertyService : public KVRPropertyService {
public:
    KVRNumericPropertyService(const Pyx::PString& id, const Pyx::PString& name, const Pyx::PString& description,
                              float value, float minimum, float maximum, float step, int32_t displayType,
                              const Pyx::PString& providerClass, bool visible, bool readOnly,
                              const Pyx::PString& category)
        : KVRPropertyService(id, name, description, providerClass, visible, readOnly, category), value_(value),
          minimum_(minimum), maximum_(maximum), step_(step), displayType_(displayType) {}
    Kind GetKind() const override { return KindNumeric; }
    Pyx::PString ValueText() const override;
    float GetValue() const { return value_; }
    float GetMinimum() const { return minimum_; }
    float GetMaximum() const { return maximum_; }
    float GetStep() const { return step_; }
    int32_t GetDisplayType() const { return displayType_; }

private:
    float value_, minimum_, maximum_, step_;
    int32_t displayType_;
};

class KVROptionsPropertyService : public KVRPropertyService {
public:
    KVROptionsPropertyService(const Pyx::PString& id, const Pyx::PString& name, const Pyx::PString& description,
                              const Pyx::PString& current, const Pyx::Array<Pyx::PString>& options,
                              const Pyx::PString& providerClass, bool visible, bool readOnly,
                              const Pyx::PString& category)
        : KVRPropertyService(id, name, description, providerClass, visible, readOnly, category), current_(current),
          options_(options) {}
    Kind GetKind() const override { return KindOptions; }
    Pyx::PString ValueText() const override { return current_; }
    const Pyx::PString& GetCurrent() const { return current_; }
    const Pyx::Array<Pyx::PString>& GetOptions() const { return options_; }

private:
    Pyx::PString current_;
    Pyx::Array<Pyx::PString> options_;
};

using KVRServiceRef = Pyx::AutoReference<KVRService>;
