// The engine's operating-system object: the application's option set, its main
// window and its module instance. The application object owns one and hands it
// to every task's Init.
#pragma once

#include "Pyx/PyxBasis/PyxDynamicLibrary.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxWindow.h"

namespace Pyx {

class OS {
public:
    OS() = default;
    OS(const OS&) = delete;
    OS& operator=(const OS&) = delete;

    Options& GetOptions() { return options_; }
    const Options& GetOptions() const { return options_; }
    Window* GetWindow() { return &window_; }
    void* GetInstance() const { return instance_; }
    void SetInstance(void* instance) { instance_ = instance; }
    // A new dynamic-library object, owned by the caller.
    DynamicLibrary* CreateDynamicLibrary() { return new DynamicLibrary(); }

private:
    Options options_;
    Window window_;
    void* instance_ = nullptr;
};

}  // namespace Pyx
