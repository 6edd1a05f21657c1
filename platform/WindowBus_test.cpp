#include "platform/WindowBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::ScopedFolders;

const fs::path kChild = VELMORA_PLATFORM_CHILD;

std::string Hex(WindowHandle h) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", h);
    return text;
}

// A window that records what it receives.
struct Recorder {
    std::vector<WindowMessage> got;
    WindowProc Proc(int64_t result = 0) {
        return [this, result](const WindowMessage& m) {
            got.push_back(m);
            return result;
        };
    }
};

// Pumps until `done` or until no message came for a long while.
template <class Done>
bool PumpUntil(WindowBus& bus, Done done) {
    while (!done()) {
        if (!bus.WaitMessage(std::chrono::seconds(30))) return false;
        bus.Pump();
    }
    return true;
}

TEST(WindowBus, PostQueuesUntilPumpSendRunsAtOnce) {
    ScopedFolders folders;
    WindowBus bus;
    Recorder a, b;
    auto wa = bus.CreateWindow(u"ClassA", u"Title A", a.Proc(42));
    auto wb = bus.CreateWindow(u"ClassB", u"Title B", b.Proc());
    ASSERT_TRUE(wa.ok() && wb.ok()) << wa.status().message;
    EXPECT_NE(*wa, *wb);
    EXPECT_GE(*wa, 0x10000u);

    EXPECT_TRUE(bus.PostMessage(*wa, WM_USER, 1, 2));
    EXPECT_TRUE(bus.PostMessage(*wb, WM_USER + 1, 3, 4));
    EXPECT_TRUE(bus.PostCopyData(*wa, *wb, 0xABC, std::string("x\0y", 3)));
    EXPECT_TRUE(a.got.empty());
    EXPECT_EQ(bus.SendMessage(*wa, WM_CLOSE, 0, 0), 42);  // on the owner thread: at once
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].message, WM_CLOSE);

    EXPECT_EQ(bus.Pump(), 3u);
    ASSERT_EQ(a.got.size(), 3u);
    EXPECT_EQ(a.got[1], (WindowMessage{*wa, WM_USER, 1, 2, 0, {}}));
    EXPECT_EQ(a.got[2], (WindowMessage{*wa, WM_COPYDATA, *wb, 0, 0xABC, {'x', 0, 'y'}}));
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].wParam, 3u);
    EXPECT_EQ(bus.Pump(), 0u);

    // Messages that cannot travel, and windows that do not exist.
    EXPECT_FALSE(bus.PostCopyData(*wa, *wb, 0, std::string(kMaxCopyData + 1, 'x')));
    EXPECT_FALSE(bus.Post(WindowMessage{*wa, WM_USER, 0, 0, 7, {'x'}}));  // a tag is WM_COPYDATA's
    // Within the process any posted message may carry bytes of its own.
    EXPECT_TRUE(bus.Post(WindowMessage{*wa, WM_USER, 0, 0, 0, {'x'}}));
    EXPECT_EQ(bus.Pump(), 1u);
    EXPECT_EQ(a.got.back(), (WindowMessage{*wa, WM_USER, 0, 0, 0, {'x'}}));
    EXPECT_FALSE(bus.PostMessage(0x7FFF0000, WM_USER, 0, 0));
    EXPECT_EQ(bus.SendMessage(0x7FFF0000, WM_USER, 0, 0), 0);

    // A destroyed window loses its queued messages and its record.
    EXPECT_TRUE(bus.PostMessage(*wb, WM_USER, 0, 0));
    EXPECT_TRUE(bus.DestroyWindow(*wb));
    EXPECT_FALSE(bus.DestroyWindow(*wb));
    EXPECT_EQ(bus.Pump(), 0u);
    EXPECT_FALSE(bus.IsWindow(*wb));
    EXPECT_FALSE(bus.PostMessage(*wb, WM_USER, 0, 0));
}

TEST(WindowBus, FindByClassOrTitleAndRecordedState) {
    ScopedFolders folders;
    WindowBus bus;
    Recorder r;
    auto pyx = bus.CreateWindow(u"PYX", u"Velmora", r.Proc());
    auto launcher = bus.CreateWindow(u"CKVRLauncher", u"Velmora Launcher", r.Proc());
    ASSERT_TRUE(pyx.ok() && launcher.ok());

    struct Case {
        const char16_t* cls;
        const char16_t* title;
        WindowHandle expected;
    } cases[] = {
        {u"PYX", nullptr, *pyx},
        {u"pyx", nullptr, *pyx},  // ASCII case ignored
        {nullptr, u"Velmora Launcher", *launcher},
        {nullptr, u"VELMORA LAUNCHER", *launcher},
        {u"PYX", u"Velmora", *pyx},
        {u"PYX", u"Velmora Launcher", 0},
        {u"PY", nullptr, 0},
        {nullptr, u"Velmora Launch", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bus.FindWindow(c.cls, c.title), c.expected)
            << (c.cls ? Pyx::N(c.cls) : "-") << " / " << (c.title ? Pyx::N(c.title) : "-");

    EXPECT_TRUE(bus.SetWindowText(*pyx, u"Velmora - My home"));
    EXPECT_EQ(bus.FindWindow(nullptr, u"Velmora - My home"), *pyx);
    auto info = bus.GetWindowInfo(*pyx);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->className, u"PYX");
    EXPECT_EQ(info->pid, ::getpid());

    struct ShowCase {
        int command;
        int state;
    } shows[] = {
        {SW_MINIMIZE, SW_SHOWMINIMIZED}, {SW_SHOW, SW_SHOWMINIMIZED}, {SW_RESTORE, SW_SHOWNORMAL},
        {SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED}, {SW_HIDE, SW_HIDE},     {SW_SHOW, SW_SHOWNORMAL},
    };
    for (const auto& s : shows) {
        EXPECT_TRUE(bus.ShowWindow(*pyx, s.command));
        EXPECT_EQ(bus.GetWindowInfo(*pyx)->show, s.state) << s.command;
    }
    EXPECT_TRUE(bus.ShowWindow(*pyx, SW_SHOWMINIMIZED));
    EXPECT_TRUE(bus.IsIconic(*pyx));
    EXPECT_EQ(bus.GetForegroundWindow(), 0u);
    EXPECT_TRUE(bus.BringToFront(*pyx));
    EXPECT_FALSE(bus.IsIconic(*pyx));
    EXPECT_EQ(bus.GetForegroundWindow(), *pyx);
    EXPECT_TRUE(bus.DestroyWindow(*pyx));
    EXPECT_EQ(bus.GetForegroundWindow(), 0u);
    EXPECT_FALSE(bus.BringToFront(*pyx));
}

TEST(WindowBus, RecordsOfEndedProcessesAreSkippedAndRemoved) {
    ScopedFolders folders;
    WindowBus bus;
    auto live = bus.CreateWindow(u"PYX", u"live", [](const WindowMessage&) -> int64_t { return 0; });
    ASSERT_TRUE(live.ok());
    auto dir = WindowDirectory::Open();
    ASSERT_TRUE(dir.ok());
    // Same class, lower handle, but its process ended (this process's id with
    // another start time stands for a reused process id).
    WindowRecord dead{0x10000, ::getpid(), *ProcessStartTime(::getpid()) + 1, "1-1.sock", u"PYX", u"dead", 1};
    velmora::testing::WriteFile(dir->folder() / "00010000.window", EncodeWindowRecord(dead));
    velmora::testing::WriteFile(dir->folder() / "00010004.window", "garbage");
    EXPECT_EQ(bus.FindWindow(u"PYX", nullptr), *live);
    EXPECT_FALSE(fs::exists(dir->folder() / "00010000.window"));
    EXPECT_FALSE(fs::exists(dir->folder() / "00010004.window"));
    EXPECT_FALSE(bus.PostMessage(0x10000, WM_USER, 0, 0));
}

TEST(WindowBus, DirectoryRecordDecoderRefusesDamage) {
    WindowRecord r{0x1A2B4, 1234, 98765, "1234-1.sock", u"PYX", u"Title\twith\nbreaks 100%", SW_SHOWNORMAL};
    std::string good = EncodeWindowRecord(r);
    EXPECT_EQ(DecodeWindowRecord(good), r);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string bad[] = {
        "",
        good.substr(0, good.size() - 1),          // last line cut
        good + "extra\n",
        replaced("VelmoraWindow 1", "VelmoraWindow 2"),
        replaced("0001A2B4", "0001A2B"),
        replaced("0001A2B4", "00000000"),
        replaced("pid\t1234", "pid\t0"),
        replaced("pid\t1234", "pid\t99999999999"),
        replaced("pid\t1234", "pid\t-1"),
        replaced("1234-1.sock", "../x.sock"),
        replaced("1234-1.sock", ""),
        replaced("1234-1.sock", ".."),
        replaced("1234-1.sock", "..sock"),
        replaced("1234-1.sock", "1234-1.sockx"),
        replaced("show\t1", "show\t4"),
        replaced("class\tPYX", "klass\tPYX"),
        replaced("Title%09", "Title\t"),
        replaced("100%25", "100%2"),
    };
    for (const auto& b : bad) EXPECT_FALSE(DecodeWindowRecord(b).has_value()) << b;
}

TEST(WindowBus, TwoBusesTalkThroughTheSocketEvenOnALongPath) {
    ScopedFolders folders;
    // A runtime folder deeper than a socket address can name.
    fs::path deep = folders.root() / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    ::chmod(deep.c_str(), 0700);
    ScopedEnv run("VELMORA_RUNTIME_DIR", deep.string());

    WindowBus receiver, sender;
    Recorder r;
    auto window = receiver.CreateWindow(u"Receiver", u"", r.Proc());
    ASSERT_TRUE(window.ok()) << window.status().message;
    ASSERT_TRUE(sender.PostMessage(*window, 0x502, 0xFFFFFFFFFFFFFFFFull, INT64_MIN));
    ASSERT_TRUE(sender.PostCopyData(*window, 0x12345678, 7, "UIMessage text"));
    EXPECT_EQ(sender.SendMessage(*window, WM_USER, 1, 1), 0);  // another bus: delivered as a post
    EXPECT_FALSE(sender.Post(WindowMessage{*window, WM_USER, 0, 0, 0, {'x'}}));  // only WM_COPYDATA carries bytes
    ASSERT_TRUE(PumpUntil(receiver, [&] { return r.got.size() == 3; }));
    EXPECT_EQ(r.got[0], (WindowMessage{*window, 0x502, 0xFFFFFFFFFFFFFFFFull, INT64_MIN, 0, {}}));
    EXPECT_EQ(r.got[1].message, WM_COPYDATA);
    EXPECT_EQ(r.got[1].wParam, 0x12345678u);
    EXPECT_EQ(r.got[1].copyDataTag, 7u);
    EXPECT_EQ(std::string(r.got[1].copyData.begin(), r.got[1].copyData.end()), "UIMessage text");
    EXPECT_EQ(r.got[2].message, WM_USER);
}

TEST(WindowBus, MalformedDatagramsAreDropped) {
    ScopedFolders folders;
    WindowBus bus;
    Recorder r;
    auto window = bus.CreateWindow(u"Receiver", u"", r.Proc());
    ASSERT_TRUE(window.ok());
    auto info = bus.GetWindowInfo(*window);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (folders.runtime() / "bus" / info->socket).string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    auto send = [&](const std::string& bytes) {
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    };
    std::string good = EncodeWindowMessage(WindowMessage{*window, WM_USER + 9, 1, 2, 0, {}});
    std::string other = EncodeWindowMessage(WindowMessage{*window + 4, WM_USER, 1, 2, 0, {}});
    std::string cut = good.substr(0, good.size() - 1);
    EXPECT_GT(send("garbage"), 0);
    EXPECT_GT(send(cut), 0);
    EXPECT_GT(send(other), 0);  // not a window of this bus
    EXPECT_GT(send(good), 0);
    ::close(fd);
    ASSERT_TRUE(PumpUntil(bus, [&] { return !r.got.empty(); }));
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].message, WM_USER + 9u);
}

TEST(WindowBus, MessagesCrossProcessesWithTheirNumbersIntact) {
    ScopedFolders folders;
    WindowBus bus;
    Recorder r;
    auto parent = bus.CreateWindow(u"VelmoraTestParent", u"", r.Proc());
    ASSERT_TRUE(parent.ok());
    auto p = Process::Start(kChild, {"serve", Hex(*parent), "Global\\Velmora", "PYX"});
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(PumpUntil(bus, [&] { return r.got.size() == 1; }));
    ASSERT_EQ(r.got[0].message, WM_USER + 1);
    WindowHandle child = static_cast<WindowHandle>(r.got[0].wParam);
    EXPECT_EQ(r.got[0].lParam, p->id());
    EXPECT_EQ(bus.FindWindow(u"PYX", nullptr), child);
    EXPECT_EQ(bus.GetWindowInfo(child)->pid, p->id());

    // Posted to the child, echoed back by it: both directions keep every bit.
    const WindowMessage sent[] = {
        {child, 0x500, 0, 0, 0, {}},
        {child, 0x502, 0xFFFFFFFFull, 0x7FFFFFFF, 0, {}},
        {child, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, INT64_MIN, 0, {}},
        {child, 0x50B, 0x8000000000000001ull, -1, 0, {}},
        {child, WM_COPYDATA, *parent, 0, 0xFFFFFFFFFFFFFFFFull, {'U', 'I', 0, 0xFF, '\n'}},
        {child, WM_COPYDATA, *parent, 0, 0, std::vector<uint8_t>(kMaxCopyData, 0xA5)},
    };
    r.got.clear();
    for (const auto& m : sent) ASSERT_TRUE(bus.Post(m));
    ASSERT_TRUE(PumpUntil(bus, [&] { return r.got.size() == std::size(sent); }));
    for (size_t i = 0; i < std::size(sent); ++i) {
        WindowMessage expected = sent[i];
        expected.window = *parent;
        if (expected.message == WM_COPYDATA) expected.wParam = child;
        EXPECT_EQ(r.got[i], expected) << i;
    }

    // From the child's command line to this window.
    r.got.clear();
    auto poster = Process::Start(kChild, {"post", Hex(*parent), "1282", "4294967295", "-2147483648"});
    ASSERT_TRUE(poster.ok());
    EXPECT_EQ(poster->Wait(), 0);
    ASSERT_TRUE(PumpUntil(bus, [&] { return !r.got.empty(); }));
    EXPECT_EQ(r.got[0], (WindowMessage{*parent, 1282, 4294967295ull, -2147483648ll, 0, {}}));

    ASSERT_TRUE(bus.PostMessage(child, WM_CLOSE, 0, 0));
    EXPECT_EQ(p->Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(bus.FindWindow(u"PYX", nullptr), 0u);  // gone with its process
}

TEST(WindowBus, SecondProcessFindsTheFirstOnesMutexAndWindow) {
    ScopedFolders folders;
    auto mutex = NamedMutex::TryCreateOwned(u"Global\\Velmora");
    ASSERT_TRUE(mutex.ok());
    WindowBus bus;
    auto window = bus.CreateWindow(u"PYX", u"Velmora", [](const WindowMessage&) -> int64_t { return 0; });
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(bus.ShowWindow(*window, SW_MINIMIZE));

    auto p = Process::Start(kChild, {"probe", "Global\\Velmora", "PYX", Hex(*window)});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->Wait(std::chrono::seconds(30)), 0);  // 10: mutex free, 11: window not found, 12: not brought up
    EXPECT_FALSE(bus.IsIconic(*window));
    EXPECT_EQ(bus.GetForegroundWindow(), *window);

    // Without the mutex and the window, the probe says so.
    bus.DestroyWindow(*window);
    auto again = Process::Start(kChild, {"probe", "Global\\Velmora", "PYX", Hex(*window)});
    EXPECT_EQ(again->Wait(std::chrono::seconds(30)), 11);
    mutex = NamedMutex::TryCreateOwned(u"Global\\Other");
    auto third = Process::Start(kChild, {"probe", "Global\\Velmora", "PYX", Hex(*window)});
    EXPECT_EQ(third->Wait(std::chrono::seconds(30)), 10);
}

}  // namespace
}  // namespace velmora::platform

namespace velmora::platform {
namespace {

// Log lines of one channel, captured through the console sink.
struct BusLogLines {
    Pyx::CheckedMutex lock;
    std::vector<std::string> lines VELMORA_GUARDED_BY(lock);
    BusLogLines() {
        Pyx::Log::SetConsole([this](std::u16string_view line) {
            std::string text = Pyx::N(line);
            if (text.find("WindowBus") == std::string::npos) return;
            Pyx::MutexLock g(lock);
            lines.push_back(text);
        });
    }
    ~BusLogLines() { Pyx::Log::SetConsole(nullptr); }
    size_t Count(const std::string& part) {
        Pyx::MutexLock g(lock);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// Waits (bounded) until every one of `sent` posts is queued or dropped.
WindowBus::QueueLoad SettledLoad(WindowBus& bus, size_t sent) {
    WindowBus::QueueLoad load;
    for (int i = 0; i < 6000; ++i) {
        load = bus.Queued();
        if (load.messages + load.dropped >= sent) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return load;
}

// A real second process floods a window that does not pump: the queue stops
// at its bounds, the rest is dropped with one log line, and the window works
// on afterwards.
TEST(WindowBus, AFloodFromAnotherProcessIsBoundedAndLoggedOnce) {
    const struct {
        const char* what;
        uint32_t message;
        size_t count, bytes;
    } rows[] = {
        {"many small posts: the message bound", WM_USER + 5, WindowBus::kMaxQueuedMessages + 1000, 0},
        {"large copies: the byte bound", WM_COPYDATA, 600, kMaxCopyData},  // 37.5 MiB sent
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedFolders folders;
        BusLogLines log;
        WindowBus bus;
        Recorder r;
        auto window = bus.CreateWindow(u"PYX", u"Velmora", r.Proc());
        ASSERT_TRUE(window.ok());
        auto flood = Process::Start(kChild, {"flood", Hex(*window), std::to_string(row.message),
                                             std::to_string(row.count), std::to_string(row.bytes)});
        ASSERT_TRUE(flood.ok());
        EXPECT_EQ(flood->Wait(std::chrono::seconds(300)), 0);
        const auto load = SettledLoad(bus, row.count);
        EXPECT_EQ(load.messages + load.dropped, row.count);
        EXPECT_LE(load.messages, WindowBus::kMaxQueuedMessages);
        EXPECT_LE(load.bytes, WindowBus::kMaxQueuedBytes);
        EXPECT_GT(load.dropped, 0u);
        EXPECT_EQ(log.Count("posts are dropped until it drains"), 1u);

        // A local post of the same kind meanwhile fails, as promised; once the
        // pumps (each taking its share of the flood) have drained it, it goes through.
        WindowMessage more{*window, row.message, 1, 0, 0, std::vector<uint8_t>(row.bytes, 0x11)};
        EXPECT_FALSE(bus.Post(more));
        size_t ran = 0;
        while (bus.Queued().messages > 0) {
            const size_t now = bus.Pump();
            ASSERT_GT(now, 0u);
            ASSERT_LE(now, WindowBus::kMaxArrivedPerPump);
            ran += now;
        }
        EXPECT_EQ(ran, load.messages);
        EXPECT_EQ(bus.Queued().bytes, 0u);
        EXPECT_TRUE(bus.Post(more));
        EXPECT_EQ(bus.Pump(), 1u);
        EXPECT_EQ(r.got.back(), more);
    }
}

// A flood over the socket takes turns with the owner's own messages: each Pump
// runs every message the process posted itself and at most its share of those
// that came over the socket, which keep their order and their place in the
// queue's bound until their turn.
TEST(WindowBus, AFloodTakesTurnsWithTheOwnersMessages) {
    ScopedFolders folders;
    WindowBus receiver, flooder;
    Recorder r;
    auto window = receiver.CreateWindow(u"PYX", u"Velmora", r.Proc());
    ASSERT_TRUE(window.ok());
    constexpr size_t kFlood = 3 * WindowBus::kMaxArrivedPerPump + 10;
    for (size_t i = 0; i < kFlood; ++i) {
        // The socket takes a few hundred datagrams at a time: a refused post is sent again.
        int tries = 0;
        while (!flooder.PostMessage(*window, WM_USER + 1, i, 0) && ++tries < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(tries, 5000) << "post " << i;
    }
    ASSERT_EQ(SettledLoad(receiver, kFlood).messages, kFlood);

    std::vector<uint64_t> arrived;  // the flood's numbers in the order they ran
    size_t pumps = 0;
    while (receiver.Queued().messages > 0) {
        ASSERT_TRUE(receiver.PostMessage(*window, WM_USER + 2, pumps, 0));  // the owner's own work of a frame
        r.got.clear();
        const size_t ran = receiver.Pump();
        size_t own = 0;
        for (const WindowMessage& m : r.got)
            m.message == WM_USER + 1 ? arrived.push_back(m.wParam) : static_cast<void>(++own);
        EXPECT_EQ(own, 1u) << "pump " << pumps << ": the owner's post runs in the frame it was made";
        EXPECT_LE(ran - own, WindowBus::kMaxArrivedPerPump) << "pump " << pumps;
        EXPECT_EQ(receiver.Queued().messages, kFlood - arrived.size()) << "the rest wait, counted against the bound";
        ++pumps;
    }
    EXPECT_EQ(pumps, 4u);
    ASSERT_EQ(arrived.size(), kFlood);
    for (size_t i = 0; i < kFlood; ++i) ASSERT_EQ(arrived[i], i) << "the flood keeps its order";
}

// Messages whose parameters are addresses come from this process only: from
// another one they are dropped before the window procedure sees them.
TEST(WindowBus, AddressCarryingMessagesFromAnotherProcessAreDropped) {
    ScopedFolders folders;
    BusLogLines log;
    WindowBus bus, secondBus;
    Recorder r;
    auto window = bus.CreateWindow(u"PYX", u"Velmora", r.Proc());
    ASSERT_TRUE(window.ok());
    const std::string hostile = "1094795585";  // 0x41414141
    for (uint32_t message : {WM_WINDOWPOSCHANGING, WM_CREATE, WM_SETTEXT, WM_COPYDATA, WM_USER + 7}) {
        auto p = Process::Start(kChild, {"post", Hex(*window), std::to_string(message), hostile, hostile});
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0) << message;
    }
    ASSERT_TRUE(PumpUntil(bus, [&] { return r.got.size() == 2; }));
    EXPECT_EQ(r.got[0], (WindowMessage{*window, WM_COPYDATA, 1094795585u, 0, 0, {}}));  // the address cleared
    EXPECT_EQ(r.got[1].message, WM_USER + 7u);
    EXPECT_EQ(log.Count("dropped: its parameters are addresses"), 1u);  // one line for the run of three

    // Within the process, through either bus, they arrive as posted.
    r.got.clear();
    ASSERT_TRUE(bus.PostMessage(*window, WM_WINDOWPOSCHANGING, 0, 1234));
    ASSERT_TRUE(secondBus.PostMessage(*window, WM_SETTEXT, 0, 5678));
    ASSERT_TRUE(PumpUntil(bus, [&] { return r.got.size() == 2; }));
    EXPECT_EQ(r.got[0].lParam, 1234);
    EXPECT_EQ(r.got[1].lParam, 5678);
}

}  // namespace
}  // namespace velmora::platform
