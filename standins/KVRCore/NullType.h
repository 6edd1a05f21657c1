// NullType<T>: a value of T with a flag that says the value is null.
//
// The home model's records return nullable columns as NullType values; the
// database writes a null one as SQL NULL and reads SQL NULL back as null.
// A default-made NullType is null; one made from a value is not.
#pragma once

#include <utility>

template <class T>
class NullType {
public:
    NullType() : value_(), null_(true) {}
    NullType(const T& value) : value_(value), null_(false) {}  // NOLINT: implicit, like the value it holds

    bool IsNull() const { return null_; }
    const T& GetValue() const { return value_; }
    void SetValue(const T& value) {
        value_ = value;
        null_ = false;
    }
    void SetNull() {
        value_ = T();
        null_ = true;
    }
    // Used by readers that fill value and flag separately.
    T& Value() { return value_; }
    void SetNullFlag(bool null) { null_ = null; }

    NullType& operator=(const T& value) {
        SetValue(value);
        return *this;
    }
    bool operator==(const NullType& other) const {
        return null_ == other.null_ && (null_ || value_ == other.value_);
    }

private:
    T value_;
    bool null_;
};
