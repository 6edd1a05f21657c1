// Message boxes through one interface.
//
// MessageBox(text, caption, style) hands the request to the process's message
// box host and gives its answer (IDOK, IDYES, ...). The style holds the
// original platform's buttons, icon, default button and modality flags.
//
// Without an installed host, the console host writes the caption and the text
// to the standard error stream and answers with the style's default button (an
// interactive run takes the default answer). Tests install a
// ScriptedMessageBoxes: it records every box shown and answers from its script,
// in order, and with the default button once the script is used up.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::platform {

// Buttons (low 4 bits of the style).
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
// Icons.
constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                   MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONASTERISK = 0x40;
// Default button.
constexpr uint32_t MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
// Modality and placement.
constexpr uint32_t MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
                   MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
// Answers.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct MessageBoxRequest {
    std::u16string text;
    std::u16string caption;
    uint32_t style = MB_OK;
    uint32_t owner = 0;  // window handle, 0 for none
    // The buttons' words in the style's order ("Save", "Don't save", "Cancel" for
    // MB_YESNOCANCEL); empty: the style's own words. A host that cannot show words of
    // its own shows the style's.
    std::vector<std::u16string> labels;
};

// The answer of the style's default button.
int DefaultAnswer(uint32_t style);

class MessageBoxHost {
public:
    virtual ~MessageBoxHost() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Installs `host` for the whole process (nullptr: the console host) and gives
// the one installed before. The host must outlive its installation.
MessageBoxHost* SetMessageBoxHost(MessageBoxHost* host);

int MessageBox(std::u16string_view text, std::u16string_view caption, uint32_t style, uint32_t owner = 0);
int MessageBox(const MessageBoxRequest& request);

// The words of the style's buttons, in order (the request's own labels where it has
// them), and the answer each button gives.
struct MessageBoxButton {
    std::u16string label;
    int answer;
};
std::vector<MessageBoxButton> MessageBoxButtons(const MessageBoxRequest& request);

// Test host; installs itself for its lifetime and puts the previous one back.
class ScriptedMessageBoxes : public MessageBoxHost {
public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    // Queues the answer to the next box.
    void Answer(int answer);
    int Show(const MessageBoxRequest& request) override;
    std::vector<MessageBoxRequest> Shown() const;

private:
    mutable Pyx::CheckedMutex mutex_;
    std::deque<int> script_ VELMORA_GUARDED_BY(mutex_);
    std::vector<MessageBoxRequest> shown_ VELMORA_GUARDED_BY(mutex_);
    MessageBoxHost* previous_;
};

}  // namespace velmora::platform
