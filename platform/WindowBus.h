// The window-message bus: windows, their messages within a process and across
// the user's processes, and finding windows.
//
// A window has a 32-bit handle, a class name, a title and a window procedure
// (WindowProc), and belongs to the thread that created it. Every window is
// listed in the per-user WindowDirectory, so any process finds it by class or
// title (ASCII case ignored, as the original window system does) and can post
// to it.
//
// Within a process:
//  - Post queues the message on the owner thread's queue; Pump, called by the
//    owner thread, runs the queued messages in order (those queued before the
//    call) through the window procedures. WaitMessage blocks the calling thread
//    until its queue holds something or the time-out passes.
//  - A posted message may carry bytes of its own (WindowMessage::copyData),
//    which travel with it and go when it has run or was dropped: its text
//    never outlives the message nor depends on its sender (the launcher's
//    0x50A carries its proxy text so).
//  - Send runs the window procedure and gives its result: at once when called
//    on the owner thread, otherwise queued for the owner thread while the sender
//    waits (and meanwhile runs messages sent to its own windows, so two threads
//    sending to each other do not lock up). A window destroyed before it ran
//    the message gives 0.
// Across processes (and between two buses of one process):
//  - Each bus with windows listens on its own Unix datagram socket in the
//    private runtime folder's "bus" folder. Post sends the message there in the
//    fixed layout of MessageWire.h; WM_COPYDATA carries its tag and at most
//    kMaxCopyData bytes (no other message carries bytes there). The receiver accepts datagrams only from processes of
//    the same user (checked by the kernel's credentials), decodes them with
//    every bound checked, drops anything malformed or addressed to a window it
//    does not own, and queues the rest for the owner thread as a local post.
//  - Messages that came over the socket take turns with the process's own: one
//    Pump runs at most kMaxArrivedPerPump of them (the rest keep their order and
//    their place in the queue's bound, for the next Pump), so a flood from another
//    process delays the owner thread's own work by a bounded share of each frame.
//  - Send to another process's window is delivered as a post and gives 0 (the
//    programs only post across processes, or ignore the result).
//  - Messages whose parameters the window procedures read as addresses
//    (CarriesAddress in WindowMessages.h) mean something only inside the
//    process that made them: from another process they are dropped, with a
//    log line, before any procedure sees them. WM_COPYDATA travels as bytes;
//    its lParam from another process is cleared (the receiver points it at
//    the bytes it received).
// Queues are bounded: each thread's queue holds at most kMaxQueuedMessages
// messages and kMaxQueuedBytes bytes (WM_COPYDATA bytes included). A post
// beyond either fails; a post from another process that arrives then is
// dropped. Each run of refused posts gives one log line on the channel
// "WindowBus"; the next accepted post ends the run. Sends are never refused
// (their senders wait, so they are as many as the threads).
// Show state and the foreground window are recorded in the directory
// (ShowWindow, SetForegroundWindow, BringToFront); no activation messages
// follow from them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "platform/MessageWire.h"
#include "platform/Status.h"
#include "platform/WindowDirectory.h"
#include "platform/WindowMessages.h"

namespace velmora::platform {

using WindowProc = std::function<int64_t(const WindowMessage&)>;

class WindowBus {
public:
    WindowBus();
    ~WindowBus();  // destroys its windows; the owner threads must have stopped using it
    WindowBus(const WindowBus&) = delete;
    WindowBus& operator=(const WindowBus&) = delete;

    Result<WindowHandle> CreateWindow(std::u16string_view className, std::u16string_view title, WindowProc proc);
    // Own windows only: removes the window, its record and its queued messages.
    bool DestroyWindow(WindowHandle window);

    // False when the window does not exist or the message cannot be delivered
    // (too many bytes, the receiver's queue is full).
    bool Post(const WindowMessage& message);
    bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
    // WM_COPYDATA from window `from` (its wParam) with a tag and bytes.
    bool PostCopyData(WindowHandle window, WindowHandle from, uint64_t tag, std::string_view bytes);
    int64_t Send(const WindowMessage& message);
    int64_t SendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

    // Runs the messages queued for the calling thread's windows before the call (at
    // most kMaxArrivedPerPump of those that came over the socket); gives their number.
    size_t Pump();
    static constexpr size_t kMaxArrivedPerPump = 64;

    static constexpr size_t kMaxQueuedMessages = 10000;
    static constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
    struct QueueLoad {
        size_t messages = 0;
        size_t bytes = 0;     // as counted against kMaxQueuedBytes
        uint64_t dropped = 0; // posts refused since the queue was made
    };
    // The calling thread's queue as it stands.
    QueueLoad Queued();
    // True when the calling thread's queue holds a message (at once or within `timeout`).
    bool WaitMessage(std::chrono::milliseconds timeout);

    // The first live window (lowest handle) whose class and title match; a null
    // argument matches any. 0 when none.
    WindowHandle FindWindow(const char16_t* className, const char16_t* title) const;
    bool IsWindow(WindowHandle window) const;
    std::optional<WindowRecord> GetWindowInfo(WindowHandle window) const;
    bool SetWindowText(WindowHandle window, std::u16string_view title);

    // Records the show command's result: hidden, normal, minimised or maximised.
    bool ShowWindow(WindowHandle window, int command);
    bool IsIconic(WindowHandle window) const;
    bool SetForegroundWindow(WindowHandle window);
    WindowHandle GetForegroundWindow() const;
    // Restores the window when it is minimised or hidden and makes it the foreground window.
    bool BringToFront(WindowHandle window);

private:
    struct SendState {
        bool done = false;
        int64_t result = 0;
    };
    struct Pending {
        WindowMessage message;
        std::shared_ptr<SendState> send;  // null for a post
        bool arrived = false;             // came over the socket
    };
    struct Window {
        std::thread::id owner;
        std::shared_ptr<WindowProc> proc;
    };
    struct Queue {
        std::deque<Pending> items;
        size_t bytes = 0;
        size_t held = 0;  // arrived messages a Pump holds back for a later one
        uint64_t dropped = 0;
        bool refusing = false;  // within a run of refused posts
        void Push(Pending pending);
        Pending PopAt(std::deque<Pending>::iterator at);
    };

    Status StartListening() VELMORA_REQUIRES(setupMutex_);
    std::optional<WindowDirectory> Directory() const;
    bool PostRemote(const WindowMessage& message);
    // Queues a post for the window's owner thread. Nullopt when the window is
    // not one of this bus's; false when its queue is full.
    std::optional<bool> EnqueuePost(WindowMessage message, bool arrived = false);
    void Listen();
    // Runs a taken message's procedure with mutex_ released for the call.
    void RunPending(Pending& pending) VELMORA_REQUIRES(mutex_);
    void DropQueued(WindowHandle window) VELMORA_REQUIRES(mutex_);

    // Lazy set-up of the directory and the sockets.
    mutable Pyx::CheckedMutex setupMutex_;
    mutable std::optional<WindowDirectory> directory_ VELMORA_GUARDED_BY(setupMutex_);
    std::filesystem::path busFolder_ VELMORA_GUARDED_BY(setupMutex_);
    int busFolderFd_ VELMORA_GUARDED_BY(setupMutex_) = -1;
    std::string socketName_ VELMORA_GUARDED_BY(setupMutex_);
    int sendFd_ VELMORA_GUARDED_BY(setupMutex_) = -1;
    // Set once under setupMutex_ before the listener starts; the listener and the
    // destructor read them after.
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread listener_;

    Pyx::CheckedMutex mutex_;
    std::condition_variable_any changed_;
    std::map<WindowHandle, Window> windows_ VELMORA_GUARDED_BY(mutex_);
    std::map<std::thread::id, Queue> queues_ VELMORA_GUARDED_BY(mutex_);
};

}  // namespace velmora::platform
