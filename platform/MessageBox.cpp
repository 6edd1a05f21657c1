/*
 * Routes each message box request to one process-wide host and returns that host's answer. The
 * host pointer is atomic, and null stands for the console host, which prints the request and takes
 * the default answer. Button sets are looked up by the style's low four bits in two tables, one
 * for answers and one for labels, so both must keep the order of the MB_ button constants.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {
namespace {

class ConsoleHost : public MessageBoxHost {
public:
    int Show(const MessageBoxRequest& request) override {
        std::string line = Pyx::N(request.caption) + ": " + Pyx::N(request.text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return DefaultAnswer(request.style);
    }
};

ConsoleHost& Console() {
    // Built on first use, so a box shown during static initialisation still finds a host.
    static ConsoleHost host;
    return host;
}

std::atomic<MessageBoxHost*> g_host{nullptr};

}  // namespace

int DefaultAnswer(uint32_t style) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},           // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},   // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},          // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},// MB_RETRYCANCEL
    };
    uint32_t buttons = style & 0xF;
    uint32_t def = (style >> 8) & 0xF;
    // Must come before the table lookups: the low bits can reach 15, but there are only six rows.
    if (buttons > MB_RETRYCANCEL) buttons = MB_OK;
    if (def > 2) def = 0;  // a default button the box does not have falls back to the first
    static const int kCount[] = {1, 2, 3, 3, 2, 2};
    // MB_YESNO with MB_DEFBUTTON3 gives def 2 against a count of 2, so it falls back to 0 and
    // answers IDYES. The repeated entries that pad the short rows are therefore not reached.
    if (static_cast<int>(def) >= kCount[buttons]) def = 0;
    return kButtons[buttons][def];
}

MessageBoxHost* SetMessageBoxHost(MessageBoxHost* host) { return g_host.exchange(host); }

int MessageBox(std::u16string_view text, std::u16string_view caption, uint32_t style, uint32_t owner) {
    return MessageBox(MessageBoxRequest{std::u16string(text), std::u16string(caption), style, owner, {}});
}

int MessageBox(const MessageBoxRequest& request) {
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // hosts in between.
    MessageBoxHost* host = g_host.load();
    if (!host) host = &Console();
    return host->Show(request);
}

std::vector<MessageBoxButton> MessageBoxButtons(const MessageBoxRequest& request) {
    struct Row {
        std::vector<MessageBoxButton> buttons;
    };
    static const Row kRows[] = {
        {{{u"OK", IDOK}}},
        {{{u"OK", IDOK}, {u"Cancel", IDCANCEL}}},
        {{{u"Abort", IDABORT}, {u"Retry", IDRETRY}, {u"Ignore", IDIGNORE}}},
        {{{u"Yes", IDYES}, {u"No", IDNO}, {u"Cancel", IDCANCEL}}},
        {{{u"Yes", IDYES}, {u"No", IDNO}}},
        {{{u"Retry", IDRETRY}, {u"Cancel", IDCANCEL}}},
    };
    uint32_t kind = request.style & 0xF;
    if (kind > MB_RETRYCANCEL) kind = MB_OK;
    // A copy, so the request's labels do not alter the shared table. Surplus labels are ignored.
    std::vector<MessageBoxButton> buttons = kRows[kind].buttons;
    for (std::size_t i = 0; i < buttons.size() && i < request.labels.size(); ++i)
        if (!request.labels[i].empty()) buttons[i].label = request.labels[i];
    return buttons;
}

// previous_ is declared last, so the mutex and both lists exist before other threads can reach
// this host.
ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(SetMessageBoxHost(this)) {}

// Nested hosts must end in reverse order of creation, or a later one would reinstall a host
// already destroyed.
ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxHost(previous_); }

void ScriptedMessageBoxes::Answer(int answer) {
    Pyx::MutexLock lock(mutex_);
    script_.push_back(answer);
}

int ScriptedMessageBoxes::Show(const MessageBoxRequest& request) {
    // Held across recording and answering, so concurrent boxes take answers in the order they are
    // recorded.
    Pyx::MutexLock lock(mutex_);
    shown_.push_back(request);
    if (script_.empty()) return DefaultAnswer(request.style);
    int answer = script_.front();
    script_.pop_front();
    return answer;
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::Shown() const {
    Pyx::MutexLock lock(mutex_);
    return shown_;
}

}  // namespace velmora::platform
