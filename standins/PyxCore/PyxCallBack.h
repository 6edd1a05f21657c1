// Plain callbacks of the engine: CallBackTemplate<void> is a reference-counted
// callback without arguments (count starts at 0; the release that brings it back
// to 0 deletes it). CallBackFunction<void> wraps any callable.
#pragma once

#include <functional>
#include <utility>

#include "standins/PyxCore/PyxEventCallBack.h"

namespace Pyx {

template <class R>
class CallBackTemplate;

template <>
class CallBackTemplate<void> : public CallBackBase<void> {
public:
    virtual void Call() = 0;
};

template <class R>
class CallBackFunction;

template <>
class CallBackFunction<void> : public CallBackTemplate<void> {
public:
    explicit CallBackFunction(std::function<void()> f) : f_(std::move(f)) {}
    void Call() override {
        if (f_) f_();
    }

private:
    std::function<void()> f_;
};

}  // namespace Pyx
