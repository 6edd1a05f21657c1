#include "Lumen/Lumenbridge/lmIPCManager.h"

#include <time.h>

#include <cstdio>
#include <random>

#include "Lumen/Lumenbridge/lmIPCCommand.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxSync.h"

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
        thread_ = std::make_unique<Pyx::Thread>(u"lmIPCCommand", &lmIPCManager::CommandThread, this, false);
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

bool lmIPCManager::ServerProcessorTime(uint64_t& nanoseconds) const {
    if (server_ || !process_) return false;
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(static_cast<pid_t>(process_->GetProcessId()), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
        return false;
    nanoseconds = uint64_t(used.tv_sec) * 1000000000u + uint64_t(used.tv_nsec);
    return true;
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
