/*
 * Passes window messages between threads and processes. A shared directory records each window
 * with its process's socket name; a message for a local window goes into the queue of the thread
 * that owns it, any other is sent as a datagram to that socket, where the Listen thread queues it.
 * Owner threads run their queues in Pump, or partly in Send while they wait. mutex_ guards the
 * windows and queues, setupMutex_ the directory and sending descriptors; the two are not held
 * together, and window procedures run with mutex_ released.
 */
#include "platform/WindowBus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// Keeps the socket names of several buses in one process apart: process 4711 gets "4711-1.sock",
// then "4711-2.sock".
std::atomic<unsigned> g_busSerial{0};

// A null pointer matches any text, while an empty string matches only an empty one.
bool SameText(const char16_t* wanted, std::u16string_view actual) {
    if (!wanted) return true;
    std::u16string_view w(wanted);
    return w.size() == actual.size() && Pyx::WCompareNoCase(w, actual) == 0;
}

// The socket address of `name` in the bus folder; a path too long for an
// address goes through the folder's open descriptor instead.
bool MakeAddress(const fs::path& folder, int folderFd, const std::string& name, sockaddr_un& addr,
                 socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = (folder / name).string();
    // The test is >= because the terminating zero needs a byte too. The replacement stays short
    // however deep the folder lies: descriptor 7 and "4711-1.sock" give
    // "/proc/self/fd/7/4711-1.sock", 27 characters.
    if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

Pyx::LogClient* BusLog() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"WindowBus");
    return log;
}

// What a queued message counts against the queue's byte bound.
size_t CostOf(const WindowMessage& message) { return sizeof(WindowMessage) + 64 + message.copyData.capacity(); }

// Folds a show command into one of four lasting states. A maximized window stays maximized on
// SW_SHOW, a hidden one becomes normal. Only the latest state is kept, so a window maximized, then
// minimized, comes back from SW_RESTORE as normal.
int ShowStateOf(int current, int command) {
    switch (command) {
        case SW_HIDE: return SW_HIDE;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: return SW_SHOWMINIMIZED;
        case SW_SHOWMAXIMIZED: return SW_SHOWMAXIMIZED;
        case SW_SHOW:
        case SW_SHOWNA: return current == SW_HIDE ? SW_SHOWNORMAL : current;  // shown as it was
        default: return SW_SHOWNORMAL;  // SW_SHOWNORMAL, SW_RESTORE, SW_SHOWNOACTIVATE
    }
}

}  // namespace

WindowBus::WindowBus() = default;

WindowBus::~WindowBus() {
    // The listener must end before anything else is torn down, since it polls the descriptors
    // closed below and queues messages for the windows. Writing to the event descriptor wakes its
    // poll, which has no time limit.
    if (listener_.joinable()) {
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        listener_.join();
    }
    // The handles are copied first because DestroyWindow locks mutex_ itself and erases from
    // windows_.
    std::vector<WindowHandle> own;
    {
        Pyx::MutexLock lock(mutex_);
        for (const auto& [handle, window] : windows_) own.push_back(handle);
    }
    for (WindowHandle h : own) DestroyWindow(h);
    for (int fd : {listenFd_, wakeFd_, sendFd_, busFolderFd_})
        if (fd >= 0) ::close(fd);
    if (!socketName_.empty()) ::unlink((busFolder_ / socketName_).c_str());
}

// Opens the directory at first use. A failure is not remembered, so the next call tries again. The
// caller gets a copy and works on it without setupMutex_; it must not hold that mutex when
// calling.
std::optional<WindowDirectory> WindowBus::Directory() const {
    Pyx::MutexLock lock(setupMutex_);
    if (!directory_) {
        auto dir = WindowDirectory::Open();
        if (dir) directory_ = std::move(*dir);
    }
    return directory_;
}

// Runs with setupMutex_ held by the caller. Once the thread runs, further calls return at once, so
// only the first window of a bus sets up the socket.
Status WindowBus::StartListening() {
    if (listener_.joinable()) return Status::Ok();
    auto folder = PrivateRuntimeFolder("bus");
    if (!folder) return folder.status();
    busFolder_ = *folder;
    if (busFolderFd_ < 0) busFolderFd_ = ::open(busFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (busFolderFd_ < 0) return Status::FromErrno("cannot open " + busFolder_.string());

    std::string name = std::to_string(::getpid()) + "-" + std::to_string(++g_busSerial) + ".sock";
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(busFolder_, busFolderFd_, name, addr, length))
        return Status::Error(ENAMETOOLONG, "socket path too long in " + busFolder_.string());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Status::FromErrno("cannot create a socket");
    ::unlink((busFolder_ / name).c_str());  // left by an earlier process with the same id
    int on = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        // The status is built before close, which may overwrite errno.
        Status s = Status::FromErrno("cannot listen on " + (busFolder_ / name).string());
        ::close(fd);
        return s;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        Status s = Status::FromErrno("cannot create an event descriptor");
        ::close(fd);
        ::unlink((busFolder_ / name).c_str());
        return s;
    }
    // The members are set only when every step has succeeded, and before the thread starts,
    // because Listen reads both descriptors without a lock.
    listenFd_ = fd;
    wakeFd_ = wake;
    socketName_ = name;
    listener_ = std::thread([this] { Listen(); });
    return Status::Ok();
}

Result<WindowHandle> WindowBus::CreateWindow(std::u16string_view className, std::u16string_view title,
                                             WindowProc proc) {
    auto dir = Directory();
    if (!dir) return Status::Error(EACCES, "the window directory cannot be opened");
    std::string socketName;
    {
        Pyx::MutexLock lock(setupMutex_);
        Status s = StartListening();
        if (!s) return s;
        socketName = socketName_;
    }
    // Process ids are used again after a process ends; the start time beside the id tells the two
    // processes apart.
    auto start = ProcessStartTime(::getpid());
    if (!start) return Status::Error(ESRCH, "cannot read this process's start time");
    WindowRecord record;
    record.pid = ::getpid();
    record.startTime = *start;
    record.socket = socketName;
    record.className = std::u16string(className);
    record.title = std::u16string(title);
    // The window is known locally before its record appears, so a message
    // that arrives at once finds it.
    Pyx::MutexLock lock(mutex_);
    auto handle = dir->Add(record);
    if (!handle) return handle.status();
    // The handle comes from Add, so the entry can only follow it. mutex_ is held across both: a
    // message that arrives in between waits for it in EnqueuePost and then finds the window.
    windows_[*handle] = Window{std::this_thread::get_id(), std::make_shared<WindowProc>(std::move(proc))};
    return *handle;
}

// Queued messages are dropped under the same lock that removes the window, so no new one can slip
// in between. The wake-up afterwards lets threads blocked in Send see that their message was given
// up. Returns false for a window this bus does not hold.
bool WindowBus::DestroyWindow(WindowHandle window) {
    {
        Pyx::MutexLock lock(mutex_);
        if (windows_.erase(window) == 0) return false;
        DropQueued(window);
    }
    changed_.notify_all();
    if (auto dir = Directory()) dir->Remove(window);
    return true;
}

// Adds the message whatever the load; the bounds are checked in EnqueuePost, so sent messages are
// not subject to them. The cost added here must equal the one subtracted when the message leaves,
// or the byte count drifts.
void WindowBus::Queue::Push(Pending pending) {
    bytes += CostOf(pending.message);
    items.push_back(std::move(pending));
}

WindowBus::Pending WindowBus::Queue::PopAt(std::deque<Pending>::iterator at) {
    Pending pending = std::move(*at);
    items.erase(at);
    bytes -= CostOf(pending.message);
    return pending;
}

// Needs mutex_ held, and leaves waking the senders to the caller. Messages that a running Pump has
// set aside are not in items; they are returned later, and RunPending then finds no window for
// them.
void WindowBus::DropQueued(WindowHandle window) {
    for (auto& [thread, queue] : queues_) {
        for (auto it = queue.items.begin(); it != queue.items.end();) {
            if (it->message.window != window) {
                ++it;
                continue;
            }
            if (it->send) it->send->done = true;  // result 0
            queue.bytes -= CostOf(it->message);
            it = queue.items.erase(it);
        }
    }
}

// Three outcomes: no value if the window is not on this bus, false if its queue is full, true if
// the message was queued. Post goes on to other processes only in the first case.
std::optional<bool> WindowBus::EnqueuePost(WindowMessage message, bool arrived) {
    bool refused = false, refusedFirst = false;
    size_t messages = 0, bytes = 0;
    {
        Pyx::MutexLock lock(mutex_);
        auto it = windows_.find(message.window);
        if (it == windows_.end()) return std::nullopt;
        Queue& queue = queues_[it->second.owner];
        // Held messages have left items but not the byte count, so only the message count needs
        // them added.
        if (queue.items.size() + queue.held >= kMaxQueuedMessages || queue.bytes + CostOf(message) > kMaxQueuedBytes) {
            ++queue.dropped;
            refused = true;
            // The exchange gives the previous state, so only the first refusal in a run is logged;
            // the next accepted post ends the run. The figures are copied so that logging can
            // happen after the lock is released.
            refusedFirst = !std::exchange(queue.refusing, true);
            messages = queue.items.size() + queue.held;
            bytes = queue.bytes;
        } else {
            queue.refusing = false;
            queue.Push(Pending{std::move(message), nullptr, arrived});
        }
    }
    if (refused) {
        if (refusedFirst)
            BusLog()->OutputString(Pyx::LogClient::LevelWarning,
                                   u"a window's message queue is full (%u messages, %u bytes): posts are dropped "
                                   u"until it drains",
                                   static_cast<unsigned>(messages), static_cast<unsigned>(bytes));
        return false;
    }
    // All threads share one condition variable, so each must be woken to check its own condition.
    changed_.notify_all();
    return true;
}

WindowBus::QueueLoad WindowBus::Queued() {
    Pyx::MutexLock lock(mutex_);
    const Queue& queue = queues_[std::this_thread::get_id()];
    return QueueLoad{queue.items.size() + queue.held, queue.bytes, queue.dropped};
}

// Finds the socket through the window's directory record. A process that only sends has no
// listener, so the folder and the sending socket are opened here when needed. Directory() locks
// setupMutex_ itself and therefore comes before the lock.
bool WindowBus::PostRemote(const WindowMessage& message) {
    auto dir = Directory();
    if (!dir) return false;
    auto record = dir->Lookup(message.window);
    if (!record) return false;
    std::string datagram = EncodeWindowMessage(message);
    if (datagram.empty()) return false;
    Pyx::MutexLock lock(setupMutex_);
    if (busFolderFd_ < 0) {
        auto folder = PrivateRuntimeFolder("bus");
        if (!folder) return false;
        busFolder_ = *folder;
        busFolderFd_ = ::open(busFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (busFolderFd_ < 0) return false;
    }
    if (sendFd_ < 0) sendFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sendFd_ < 0) return false;
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(busFolder_, busFolderFd_, record->socket, addr, length)) return false;
    ssize_t n;
    do {
        // Sending must not block, as setupMutex_ is held: a receiver whose socket is full makes
        // the post fail instead.
        n = ::sendto(sendFd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&addr), length);
    } while (n < 0 && errno == EINTR);
    // True means that the system took the whole datagram, not that the receiver queued it or ran
    // it.
    return n == static_cast<ssize_t>(datagram.size());
}

bool WindowBus::Post(const WindowMessage& message) {
    if (message.copyData.size() > kMaxCopyData) return false;
    if (message.message != WM_COPYDATA && message.copyDataTag != 0) return false;
    if (auto queued = EnqueuePost(message)) return *queued;
    // Between processes only WM_COPYDATA carries bytes.
    if (message.message != WM_COPYDATA && !message.copyData.empty()) return false;
    return PostRemote(message);
}

bool WindowBus::PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Post(WindowMessage{window, message, wParam, lParam, 0, {}});
}

// The sending window travels in wParam, and lParam stays 0 because the bytes are carried in the
// message itself.
bool WindowBus::PostCopyData(WindowHandle window, WindowHandle from, uint64_t tag, std::string_view bytes) {
    return Post(WindowMessage{window, WM_COPYDATA, from, 0, tag, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

int64_t WindowBus::SendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Send(WindowMessage{window, message, wParam, lParam, 0, {}});
}

// Enter with mutex_ held; it is released while the procedure runs and held again on return, so
// callers must not rely on iterators from before. The shared pointer keeps the procedure alive
// even if it destroys its own window. A window that is gone or belongs to another thread gives
// result 0.
void WindowBus::RunPending(Pending& pending) {
    std::shared_ptr<WindowProc> proc;
    auto it = windows_.find(pending.message.window);
    if (it != windows_.end() && it->second.owner == std::this_thread::get_id()) proc = it->second.proc;
    mutex_.unlock();
    int64_t result = proc ? (*proc)(pending.message) : 0;
    mutex_.lock();
    if (pending.send) {
        pending.send->done = true;
        pending.send->result = result;
        changed_.notify_all();
    }
}

// Calls the procedure directly for a window of this thread. For another thread's window it queues
// the message and waits until that thread runs it in Pump or in its own Send, or the window is
// destroyed. To another process it only posts, and returns 0 without waiting.
int64_t WindowBus::Send(const WindowMessage& message) {
    Pyx::MutexLock lock(mutex_);
    auto it = windows_.find(message.window);
    if (it == windows_.end()) {
        lock.Unlock();
        PostRemote(message);
        return 0;
    }
    if (it->second.owner == std::this_thread::get_id()) {
        auto proc = it->second.proc;
        lock.Unlock();
        return (*proc)(message);
    }
    auto state = std::make_shared<SendState>();
    queues_[it->second.owner].Push(Pending{message, state});
    changed_.notify_all();
    // This reference is kept across waits in which other threads may add queues, so the container
    // must not move its elements.
    auto& mine = queues_[std::this_thread::get_id()];
    // If two threads send to each other, each finds the other's message in its own queue and runs
    // it here; without that both would wait forever. Plain posts are left for Pump. The search
    // starts afresh each round because RunPending releases the mutex.
    while (!state->done) {
        // Run what other threads send to this thread's windows meanwhile.
        auto sent = std::find_if(mine.items.begin(), mine.items.end(), [](const Pending& p) { return p.send != nullptr; });
        if (sent != mine.items.end()) {
            Pending pending = mine.PopAt(sent);
            RunPending(pending);
            continue;
        }
        changed_.wait(mutex_);
    }
    return state->result;
}

// Runs at most as many messages as were queued at the start, so a procedure that posts to itself
// cannot keep it going: with 3 queued and one new post from each, 3 run and 3 remain. The count
// returned leaves out those set aside.
size_t WindowBus::Pump() {
    Pyx::MutexLock lock(mutex_);
    auto& queue = queues_[std::this_thread::get_id()];
    size_t limit = queue.items.size();
    size_t count = 0, arrived = 0;
    // Arrived messages beyond this Pump's share wait here, still counted against the
    // queue's bound, and go back to the front of the queue in their order at the end.
    std::deque<Pending> later;
    // A procedure may itself call Pump or Send and take messages from this queue, hence the second
    // condition.
    for (size_t seen = 0; seen < limit && !queue.items.empty(); ++seen) {
        Pending pending = std::move(queue.items.front());
        queue.items.pop_front();
        // Only arrived messages are limited; local ones still run. With a share of 2 and a queue
        // A1 A2 A3 L4 A5 (A arrived, L local), A1, A2 and L4 run, and A3 and A5 go back to the
        // front.
        if (pending.arrived && arrived == kMaxArrivedPerPump) {
            ++queue.held;
            later.push_back(std::move(pending));
            continue;
        }
        // Taken off before the procedure runs, so a call to Queued from inside it no longer counts
        // this message.
        queue.bytes -= CostOf(pending.message);
        arrived += pending.arrived ? 1 : 0;
        RunPending(pending);
        ++count;
    }
    // A Pump nested inside a procedure counts in the same field, so each takes back only its own
    // share.
    queue.held -= later.size();
    queue.items.insert(queue.items.begin(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    return count;
}

// Runs nothing; on true the caller goes on to Pump. The condition is needed because changed_ is
// also signalled for other threads' queues and for finished sends.
bool WindowBus::WaitMessage(std::chrono::milliseconds timeout) {
    Pyx::MutexLock lock(mutex_);
    auto& queue = queues_[std::this_thread::get_id()];
    return changed_.wait_for(mutex_, timeout, [&] { return !queue.items.empty(); });
}

void WindowBus::Listen() {
    // The extra byte lets a datagram one byte over the largest size arrive with its true length,
    // while a longer one is flagged MSG_TRUNC and dropped below.
    std::vector<char> buffer(kWireHeaderSize + kMaxCopyData + 1);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    bool refusingAddresses = false;  // within a run of dropped address-carrying messages
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the socket, so shutdown does not wait for a backlog; datagrams still
        // unread are lost.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(listenFd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) continue;
        // Only processes of this user may post here.
        bool sameUser = false;
        pid_t sender = 0;
        // The system attaches the sender's credentials because StartListening set SO_PASSCRED. A
        // datagram without them leaves sameUser false and is dropped.
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sameUser = cred.uid == ::geteuid();
                sender = cred.pid;
            }
        }
        if (!sameUser) continue;
        auto message = DecodeWindowMessage(std::string_view(buffer.data(), static_cast<size_t>(n)));
        if (!message) continue;
        // Messages from this very process may keep their addresses, which are valid here.
        if (sender != ::getpid() && CarriesAddress(message->message)) {
            if (message->message == WM_COPYDATA) {
                message->lParam = 0;  // the bytes came along; an address of the sender's means nothing here
            } else {
                // One line per run of such messages, so a flood cannot flood the log.
                if (!std::exchange(refusingAddresses, true))
                    BusLog()->OutputString(Pyx::LogClient::LevelWarning,
                                           u"message 0x%04X to window %08X from process %d dropped: its parameters "
                                           u"are addresses in the sender's memory",
                                           static_cast<unsigned>(message->message),
                                           static_cast<unsigned>(message->window), static_cast<int>(sender));
                continue;
            }
        }
        refusingAddresses = false;
        // Marked as arrived so that Pump counts it against the share. The result is not needed: if
        // the window is gone or the queue full, the message is dropped.
        EnqueuePost(std::move(*message), true);
    }
}

// Returns the first match in the directory's order, or 0. With both arguments null that is simply
// the first window listed.
WindowHandle WindowBus::FindWindow(const char16_t* className, const char16_t* title) const {
    auto dir = Directory();
    if (!dir) return 0;
    for (const auto& r : dir->List())
        if (SameText(className, r.className) && SameText(title, r.title)) return r.handle;
    return 0;
}

// Asks the directory and not windows_, so windows of other processes count as well.
bool WindowBus::IsWindow(WindowHandle window) const { return GetWindowInfo(window).has_value(); }

std::optional<WindowRecord> WindowBus::GetWindowInfo(WindowHandle window) const {
    auto dir = Directory();
    if (!dir) return std::nullopt;
    return dir->Lookup(window);
}

bool WindowBus::SetWindowText(WindowHandle window, std::u16string_view title) {
    auto dir = Directory();
    return dir && dir->Update(window, [&](WindowRecord& r) { r.title = std::u16string(title); });
}

// Changes only the state in the directory record; no message is sent to the window.
bool WindowBus::ShowWindow(WindowHandle window, int command) {
    auto dir = Directory();
    return dir && dir->Update(window, [&](WindowRecord& r) { r.show = ShowStateOf(r.show, command); });
}

bool WindowBus::IsIconic(WindowHandle window) const {
    auto info = GetWindowInfo(window);
    // One comparison is enough, since ShowStateOf turns all three minimizing commands into this
    // state.
    return info && info->show == SW_SHOWMINIMIZED;
}

bool WindowBus::SetForegroundWindow(WindowHandle window) {
    auto dir = Directory();
    // The lookup keeps a handle without a record from becoming the foreground window.
    return dir && dir->Lookup(window) && dir->SetForeground(window).ok();
}

WindowHandle WindowBus::GetForegroundWindow() const {
    auto dir = Directory();
    return dir ? dir->Foreground() : 0;
}

// A minimized or hidden window becomes normal, while a maximized one keeps its state. The
// foreground is changed only if the record was found.
bool WindowBus::BringToFront(WindowHandle window) {
    auto dir = Directory();
    if (!dir) return false;
    bool found = dir->Update(window, [](WindowRecord& r) {
        if (r.show == SW_SHOWMINIMIZED || r.show == SW_HIDE) r.show = SW_SHOWNORMAL;
    });
    return found && dir->SetForeground(window).ok();
}

}  // namespace velmora::platform
