// The engine application: one per process. Init builds the OS object (option set
// from the command line, main window, module instance), makes the calling thread
// the main thread of the event system and starts the event pump task
// "EventThreadManager". Main runs the task loop:
//
//   each frame: frame time = clock now - clock at the previous frame (the first
//   frame counts as one frame time); every task runs once (TaskManager::Step);
//   then the loop sleeps through the engine clock for what is left of the frame
//   time (1/60 s unless SetFrameTime says otherwise).
//
// The loop ends when no task is left (background tasks aside) or Quit was
// called, and answers the exit code (0 unless Quit gave another). Time and
// sleeps come from Pyx::Time, so a test with a ManualClock steps frames without
// waiting; a program test runs the application's time faster with the environment
// variable VELMORA_CLOCK_RATE=<n> (PyxApp.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {

class Task;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // False when another application object is initialised in the process.
    bool Init(const PString& name, const PString& commandLine, void* instance, void* parentWindow);
    int32_t Main(bool splitPump);
    // Ends the loop after the current frame with this exit code.
    void Quit(int32_t exitCode);

    OS* GetOS() { return &os_; }
    const PString& GetName() const { return name_; }
    void SetFrameTime(double seconds) { frameTime_ = seconds; }
    double GetFrameTime() const { return frameTime_; }
    uint64_t GetFrameCount() const { return frames_; }

    // The initialised application, or null.
    static App* Get();

private:
    OS os_;
    PString name_;
    std::unique_ptr<Task> pump_;
    double frameTime_ = 1.0 / 60.0;
    uint64_t frames_ = 0;
    bool initialised_ = false;
    bool quit_ = false;
    int32_t exitCode_ = 0;
};

}  // namespace Pyx
