// A second process for the platform tests. Each command exercises one side of
// a cross-process behaviour; the exit code tells the test what happened.
//
//   exit <code>                           ends with <code>
//   pause                                 waits until killed
//   write-args <file> <args...>           writes its arguments to <file>, each followed by a NUL
//   serve <parent> <mutex> <class>        takes <mutex>, creates a window of <class>, posts
//                                         WM_USER+1 (wParam its window, lParam its pid) to <parent>,
//                                         then echoes every message it gets back to <parent>
//                                         (WM_COPYDATA with its tag and bytes) until WM_CLOSE
//   probe <mutex> <class> <window>        checks that <mutex> is taken and that the window of
//                                         <class> is <window>, then brings it to the front
//   post <window> <message> <w> <l>       posts the numbers to <window>
//   flood <window> <message> <count> <n>  posts <count> messages to <window> as fast as they go
//                                         (WM_COPYDATA with <n> bytes each, else wParam the
//                                         number of the post), retrying a refused post a while
//   held <mutex>                          exits 0 when <mutex> is taken, 1 when it is free
//   reg-set <prefix> <count>              sets DWORD values <prefix>0.. in HKCU "Software\Velmora\Race"
//   config-add <file> <prefix> <count>    adds the keys Keys/<prefix>0.. to the configuration file
//                                         <file>, one locked update each
//   save-loop <folder>                    saves "config.txt" and "data.bin" in <folder> over and
//                                         over (generations 1, 2, ...) until killed
//
// Window handles are hexadecimal; message numbers and parameters decimal
// (parameters may be negative).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/ConfigFile.h"
#include "platform/NamedMutex.h"
#include "platform/testchild/SaveLoop.h"
#include "platform/Registry.h"
#include "platform/WindowBus.h"

using namespace velmora::platform;

namespace {

uint32_t Handle(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 16)); }

int Serve(WindowHandle parent, const std::u16string& mutexName, const std::u16string& className) {
    auto mutex = NamedMutex::TryCreateOwned(mutexName);
    if (!mutex) return 3;
    WindowBus bus;
    bool closed = false;
    WindowHandle self = 0;
    auto window = bus.CreateWindow(className, u"Child", [&](const WindowMessage& m) -> int64_t {
        if (m.message == WM_CLOSE) {
            closed = true;
        } else if (m.message == WM_COPYDATA) {
            bus.Post(WindowMessage{parent, WM_COPYDATA, self, m.lParam, m.copyDataTag, m.copyData});
        } else {
            bus.PostMessage(parent, m.message, m.wParam, m.lParam);
        }
        return 0;
    });
    if (!window) return 4;
    self = *window;
    if (!bus.PostMessage(parent, WM_USER + 1, self, ::getpid())) return 5;
    while (!closed) {
        if (!bus.WaitMessage(std::chrono::seconds(60))) return 6;  // the test went away
        bus.Pump();
    }
    return 0;
}

int Probe(const std::u16string& mutexName, const std::u16string& className, WindowHandle expected) {
    if (!NamedMutex::IsHeld(mutexName)) return 10;
    WindowBus bus;
    if (bus.FindWindow(className.c_str(), nullptr) != expected) return 11;
    if (!bus.BringToFront(expected)) return 12;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command = argv[1];
    if (command == "exit" && argc == 3) return std::atoi(argv[2]);
    if (command == "pause") {
        for (;;) ::pause();
    }
    if (command == "write-args" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
        return out ? 0 : 1;
    }
    if (command == "serve" && argc == 5) return Serve(Handle(argv[2]), Pyx::W(argv[3]), Pyx::W(argv[4]));
    if (command == "probe" && argc == 5) return Probe(Pyx::W(argv[2]), Pyx::W(argv[3]), Handle(argv[4]));
    if (command == "post" && argc == 6) {
        WindowBus bus;
        return bus.PostMessage(Handle(argv[2]), static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                               std::strtoull(argv[4], nullptr, 10), std::strtoll(argv[5], nullptr, 10))
                   ? 0
                   : 1;
    }
    if (command == "flood" && argc == 6) {
        WindowBus bus;
        const WindowHandle window = Handle(argv[2]);
        const auto message = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        const long count = std::atol(argv[4]);
        const std::vector<uint8_t> bytes(std::strtoul(argv[5], nullptr, 10), 0x5A);
        for (long i = 0; i < count; ++i) {
            WindowMessage m{window, message, static_cast<uint64_t>(i), 0, 0, {}};
            if (message == WM_COPYDATA) m.copyData = bytes;
            int tries = 0;
            while (!bus.Post(m)) {  // the receiver's socket is full for a moment
                if (++tries > 20000) return 7;
                ::usleep(100);
            }
        }
        return 0;
    }
    if (command == "held" && argc == 3) return NamedMutex::IsHeld(Pyx::W(argv[2])) ? 0 : 1;
    if (command == "reg-set" && argc == 4) {
        auto reg = RegistryStore::Default();
        if (!reg) return 5;
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            std::u16string name = Pyx::W(argv[2] + std::to_string(i));
            if (reg->SetDword(RegistryRoot::CurrentUser, u"Software\\Velmora\\Race", name, static_cast<uint32_t>(i)) !=
                RegStatus::Ok)
                return 6;
        }
        return 0;
    }
    if (command == "config-add" && argc == 5) {
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            std::u16string name = Pyx::W(argv[3] + std::to_string(i));
            auto result = UpdateConfigFile(argv[2], [&](Pyx::ConfigData& root) {
                root(u"Keys")(Pyx::PString(name.c_str())) << i;
                return true;
            });
            if (result != ConfigUpdate::Saved) return 7;
        }
        return 0;
    }
    if (command == "save-loop" && argc == 3) {
        std::filesystem::path folder = argv[2];
        for (uint32_t generation = 1;; ++generation) {
            if (!velmora::testchild::SaveConfig(folder / "config.txt", generation)) return 7;
            if (!velmora::testchild::SaveBlockFile(folder / "data.bin", generation)) return 8;
        }
    }
    return 2;
}
