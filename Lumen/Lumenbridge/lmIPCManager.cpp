#include "Lumen/Lumenbridge/lmIPCManager.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Lumen/Lumenbridge/lmIPCCommand.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

namespace {
std::atomic<uint32_t> g_startLimitMs{lmIPCManager::kDefaultStartLimitMs};
void Log(const char16_t* text) { Pyx::Log::GetClient(u"lmIPCManager")->OutputString(1, text); }
}  // namespace

void lmIPCManager::SetStartLimitForTesting(uint32_t ms) { g_startLimitMs.store(ms); }

std::u16string lmIPCManager::NewConnectionName() {
    std::random_device rd;
    char text[40];
    std::snprintf(text, sizeof text, "%x.%08x%08x", Pyx::Thread::GetProcessId(), rd(), rd());
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool lmIPCManager::IsConnectionName(std::u16string_view name) {
    if (name.empty() || name.size() > 32) return false;
    int dots = 0;
    for (char16_t c : name) {
        if (c == u'.') ++dots;
        else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return dots == 1 && name.front() != u'.' && name.back() != u'.';
}

lmIPCManager::lmIPCManager(Pyx::OS* os, bool server, std::u16string connection)
    : os_(os), server_(server), connection_(std::move(connection)),
      shutdownEvent_(std::make_unique<Pyx::WEvent>(true, false)) {}

std::u16string lmIPCManager::ObjectName(std::u16string_view base) const {
    std::u16string name(base);
    name += u".";
    name += connection_;
    return name;
}

bool lmIPCManager::Initialize() {
    bool ok = IsConnectionName(connection_);
    if (ok) {
        semaphore_ = std::make_unique<Pyx::Semaphore>(0, 1, ObjectName(u"LightmapIPCInitSema").c_str());
        ok = semaphore_->IsValid();
    }
    ok = ok && CreateIPCQueue() && CreateProcessMonitor();
    if (ok && server_) {
        thread_ = std::make_unique<Pyx::Thread>(kCommandThreadName, &lmIPCManager::CommandThread, this, false);
        thread_->SetPriority(2);  // refused without the right to raise it; the thread still runs
    }
    if (!ok) active_.store(false);
    return ok;
}

bool lmIPCManager::CreateIPCQueue() {
    queue_ = std::make_unique<Pyx::IPCQueue>(ObjectName(u"LightmapIPC").c_str(), kQueueBytes, kSharedBytes);
    if (!queue_->Initialize(!server_)) return false;
    if (!server_) {
        auto* word = static_cast<uint8_t*>(queue_->AllocateSharedBytes(12));
        if (!word || queue_->GetSharedBytesOffset(word) != 0) return false;
        state_ = reinterpret_cast<volatile int32_t*>(word + 4);
        reinterpret_cast<volatile uint32_t*>(word)[0] = kTag1;
        *state_ = kCreated;
        reinterpret_cast<volatile uint32_t*>(word)[2] = kTag2;
    } else {
        auto* word = static_cast<uint8_t*>(queue_->GetSharedBytesAt(0, 12));
        if (!word || reinterpret_cast<volatile uint32_t*>(word)[0] != kTag1 ||
            reinterpret_cast<volatile uint32_t*>(word)[2] != kTag2) {
            Log(u"CreateIPCQueue: serverState structure in shared memory had check tag mismatches");
            return false;
        }
        state_ = reinterpret_cast<volatile int32_t*>(word + 4);
        SetState(kAttached);
    }
    // Messages made without naming a queue go to this one.
    LMIPCAddQueue(queue_.get());
    pipe_ = std::make_unique<Pyx::IPCPipe>(ObjectName(u"LightmapIPCPipe").c_str(), !server_);
    if (!pipe_->Initialize(2, 0)) {
        Log(u"Failed to initialize the IPC pipe for bulk data transfers.");
        return false;
    }
    interface_ = std::make_unique<lmIPCInterface>(this);
    return interface_->Initialize(server_);
}

bool lmIPCManager::CreateProcessMonitor() {
    watch_ = std::make_unique<Pyx::IPCProcessWatch>();
    if (!watch_->Initialize(!server_, 2, ObjectName(u"LightmapMonitor").c_str(), [this] { ProcessFailure(); })) {
        Log(u"Failed to initialize the IPC process monitor.");
        return false;
    }
    return true;
}

void lmIPCManager::SetState(int32_t state) {
    if (state_) __atomic_store_n(state_, state, __ATOMIC_SEQ_CST);
}

int32_t lmIPCManager::GetState() const { return state_ ? __atomic_load_n(state_, __ATOMIC_SEQ_CST) : -1; }

bool lmIPCManager::IsProcessHealthy() const {
    const int32_t s = GetState();
    return state_ && s >= 0 && s < kShutDown && !unhealthy_.load();
}

namespace {

// The first line of a small file under /proc ("" when it cannot be read).
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The processor time thread `tid` of process `pid` has used, in nanoseconds: the
// scheduler's own count where the kernel keeps it, else the accounting ticks.
bool ThreadProcessorTime(pid_t pid, uint32_t tid, uint64_t& nanoseconds) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    const std::string scheduled = FirstLine(task + "/schedstat");
    if (!scheduled.empty()) {
        char* end = nullptr;
        const unsigned long long ran = std::strtoull(scheduled.c_str(), &end, 10);
        if (end != scheduled.c_str()) {
            nanoseconds = ran;
            return true;
        }
    }
    // The fields after the command's name (which may hold spaces and brackets):
    // utime and stime are the 12th and 13th after it.
    const std::string stat = FirstLine(task + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int k = 1; k <= 13 && fields >> field; ++k) {
        if (k == 12) user = std::strtoull(field.c_str(), nullptr, 10);
        if (k == 13) system = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (!fields) return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return false;
    nanoseconds = (user + system) * (1000000000ull / static_cast<unsigned long long>(ticks));
    return true;
}

// The thread of process `pid` named `name` (as the kernel keeps thread names); 0 when none.
uint32_t FindThread(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (FirstLine((entry.path() / "comm").string()) != name) continue;
        return static_cast<uint32_t>(std::strtoul(entry.path().filename().c_str(), nullptr, 10));
    }
    return 0;
}

}  // namespace

bool lmIPCManager::ServerProcessorTime(uint64_t& nanoseconds) const {
    if (server_ || !process_) return false;
    const auto pid = static_cast<pid_t>(process_->GetProcessId());
    uint32_t tid = commandThread_.load();
    if (tid != 0 && ThreadProcessorTime(pid, tid, nanoseconds)) return true;
    // Not found yet, or gone (a new one of the same name is looked for). The kernel
    // keeps the first 15 bytes of a thread's name.
    tid = FindThread(pid, Pyx::Utf16ToUtf8(kCommandThreadName).substr(0, 15));
    commandThread_.store(tid);
    return tid != 0 && ThreadProcessorTime(pid, tid, nanoseconds);
}

bool lmIPCManager::GetDLLLoadFailed() const { return state_ && GetState() == kDLLLoadFailed; }

void lmIPCManager::SetDLLLoadFailed() { SetState(kDLLLoadFailed); }

bool lmIPCManager::ClientInitializeServer(Pyx::Process* process) {
    if (!process || !semaphore_) return false;
    process->AddReference();
    if (process_) process_->ReleaseReference();
    process_ = process;
    const uint32_t limit = g_startLimitMs.load();
    for (uint32_t waited = 0;; waited += 50) {
        if (semaphore_->Lock(50)) return GetState() == kRunning;
        if (!process->IsAlive()) {
            Log(GetState() == kDLLLoadFailed ? u"Lightmap process could not load an appropriate dll."
                                             : u"Lightmap process is not running.");
            return false;
        }
        if (waited >= limit) {
            Log(u"Lightmap process did not start in time.");
            process->Kill();
            return false;
        }
    }
}

uint32_t lmIPCManager::CommandThread(void* self) {
    auto* m = static_cast<lmIPCManager*>(self);
    while (m->running_.load()) {
        // The client ends the connection by setting "shut down", or by going.
        if (m->GetState() == kShutDown) {
            m->ServerShutdown();
            break;
        }
        // Idle: a client that closed its end of the pipe is gone for good.
        if (!m->interface_->ProcessNextCommand(m->handler_) && m->pipe_->PeerClosed()) {
            Log(u"The client closed its end of the pipe.");
            m->ServerShutdown();
            break;
        }
    }
    return 0;
}

bool lmIPCManager::RunServer(lmIPCServer* handler) {
    if (!server_ || !thread_ || !active_.load()) return false;
    handler_ = handler;
    SetState(kRunning);
    semaphore_->Unlock(1);
    running_.store(true);
    thread_->Resume();
    const bool ended = shutdownEvent_->Lock(Pyx::kWaitForever);
    running_.store(false);
    thread_.reset();  // the handler is the caller's: no message runs after this
    handler_ = nullptr;
    return ended;
}

void lmIPCManager::ServerShutdown() {
    active_.store(false);
    if (GetState() != kDLLLoadFailed) SetState(kShutDown);
    running_.store(false);
    shutdownEvent_->Set();
}

void lmIPCManager::ProcessFailure() {
    if (!active_.load()) return;
    if (server_) {
        ServerShutdown();
        return;
    }
    uint32_t code = 0;
    if (process_ && process_->GetExitCode(code)) {
        char16_t text[80];
        const std::string t = "Lightmapping server has died with exit code " + std::to_string(code) + ".";
        std::size_t k = 0;
        for (; k < t.size() && k < 79; ++k) text[k] = char16_t(t[k]);
        text[k] = 0;
        Log(text);
    } else {
        Log(u"Lightmapping server has died.");
    }
    // A server that found no baker build said so before it ended: keep that,
    // so that it is not started again.
    if (GetState() != kDLLLoadFailed) SetState(kServerDied);
    // Sent from the watch's thread: the event system queues it for the main thread.
    static const Pyx::SendInfo sentFrom(__FILE__, __LINE__);
    lmInterfaceEventNames::SendServerFailure(&sentFrom);
}

lmIPCManager::~lmIPCManager() {
    active_.store(false);
    // The watch's thread may be inside ProcessFailure: it is stopped before the
    // process it reads goes.
    watch_.reset();
    if (process_) process_->ReleaseReference();
    process_ = nullptr;
    const int32_t s = GetState();
    if (state_ && s != kDLLLoadFailed && s != kServerDied) SetState(kShutDown);
    running_.store(false);
    thread_.reset();  // joined before the queue goes
    LMIPCRemoveQueue(queue_.get());
    queue_.reset();
    interface_.reset();
    pipe_.reset();
    semaphore_.reset();
    state_ = nullptr;
    shutdownEvent_.reset();
}

}  // namespace lmif
