// Test support for the input classes (included by tests only).
//
// InputRig: the engine input stand-in with its UI extension feeding a key-state
// manager, as the input manager does, so tests drive real devices and events.
// Script: a frame's input written as words: "+k20" presses key 20, "-k20"
// releases it, "+b0" / "-b0" press and release mouse button 0.
// RecordingObserver: a named observer that records each binding it receives.
// InputModel: the program of KVRProgram_testing.h with an undo manager, settings
// and a 1920 x 1080 desktop.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVREventObserver.h"
#include "KVR/core/KVRKeymap.h"
#include "KVR/core/KVRKeystateManager.h"
#include "KVR/core/KVRProgram_testing.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/PyxControls/PyxInput.h"

namespace kvr_testing {

inline void Script(Pyx::Input& input, const std::string& words) {
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        const bool down = w[0] == '+';
        const int code = std::stoi(w.substr(2));
        if (w[1] == 'k')
            down ? input.PressKey(code) : input.ReleaseKey(code);
        else
            down ? input.PressButton(code) : input.ReleaseButton(code);
    }
}

class InputRig : public Pyx::InputUIExtensionObserver {
public:
    InputRig() {
        input.Init(&os);
        ui = new Pyx::InputUIExtension;
        ui->Register(&input);
        ui->AddObserver(this, 1);
        keys = new KVRKeystateManager(ui);
    }
    ~InputRig() override {
        delete keys;
        ui->ReleaseReference();
        input.Done();
    }
    // Delivers one frame's input; the caller evaluates, then calls EndFrame.
    void Frame(const std::string& words) {
        Script(input, words);
        input.Update(1.0f / 60.0f);
    }
    void EndFrame() { keys->ClearEvents(); }

    Pyx::InputEvent::Propagation OnKeyboardEvent(const Pyx::KeyboardEvent& e) override {
        keys->OnKeyboardEvent(e);
        return Pyx::InputEvent::Continue;
    }
    Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
        keys->OnMouseEvent(e);
        return Pyx::InputEvent::Continue;
    }

    Pyx::OS os;
    Pyx::Input input;
    Pyx::InputUIExtension* ui;
    KVRKeystateManager* keys;
};

struct Received {
    std::string observer;
    uint32_t id;
    KVRInputCombination::InputCombinationState state;
    bool operator==(const Received&) const = default;
};

class RecordingObserver : public KVRStdInputObserver {
public:
    RecordingObserver(const char16_t* name, std::vector<Received>* log, bool handles = true)
        : KVRStdInputObserver(Pyx::PString(name)), log_(log), handles_(handles) {}
    bool OnKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                       const KVRMouseState&, float) override {
        std::string name;
        for (char16_t c : GetObserverName().View())
            name.push_back(static_cast<char>(c));
        log_->push_back(Received{name, event->GetID(), state});
        if (onEvent)
            onEvent(event);
        return handles_;
    }
    std::function<void(KVRKeymapEvent*)> onEvent;

private:
    std::vector<Received>* log_;
    bool handles_;
};

// Makes a keymap event of `observer` (one reference, the caller's).
inline KVRKeymapEvent* NewEvent(uint32_t id, const char16_t* name, KVRStdInputObserver* observer) {
    return new KVRKeymapEvent(id, Pyx::PString(name), observer);
}

struct InputModel {
    InputModel() {
        program.kernel.GetDisplay()->SetVideoModes({{1920, 1080, 32, 60}});
        program.core.SetUndoManager(&undo);
        program.task->config = &config;
    }
    ~InputModel() { program.task->config = nullptr; }

    Program program;
    KVRUndoManager undo;
    KVRConfig config;
    Pyx::OS& os = program.os;
    Pyx::RenderKernel& kernel = program.kernel;
    KVRWorldManager& world = program.world;
    TestTask& task = *program.task;
};

}  // namespace kvr_testing
