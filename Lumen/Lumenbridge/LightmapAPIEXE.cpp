#include "Lumen/Lumenbridge/LightmapAPIEXE.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapOptionNames.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCProtocol.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

using namespace ipc;

namespace {
std::atomic<uint32_t> g_timeoutMs{3000};

void Log(const char16_t* text, int level = 1) { Pyx::Log::GetClient(u"LightmapAPIEXE")->OutputString(level, text); }

V3 In(const Pyx::Vector3& v) { return V3{v.x, v.y, v.z}; }

// The options the server program needs: where to find the baker builds.
constexpr const char16_t* kServerOptions[] = {options::kDllPath,   options::kForceSSE3MT, options::kForceSSSE3MT,
                                              options::kForceSSE3, options::kForceSSSE3,  options::kForceSSE,
                                              options::kForceNoSSE, options::kNetwork,    options::kNetworkOnly};

bool WriteOwnerOnly(const std::string& path, const std::string& text) {
    // Written beside the named file and renamed over it, so the server never
    // reads a half-written file.
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(part.c_str(), path.c_str()) == 0) return true;
    unlink(part.c_str());
    return false;
}
}  // namespace

// ---- the interface of one bake on the server ----
class LightmapInterfaceEXE : public LightmapInterface {
public:
    LightmapInterfaceEXE(LightmapAPIEXE* owner, uint64_t handle, uint32_t block, uint32_t generation)
        : LightmapInterface(owner), handle_(handle), block_(block), generation_(generation) {}
    LightmapInterfaceEXE(const LightmapInterfaceEXE&) = delete;
    LightmapInterfaceEXE& operator=(const LightmapInterfaceEXE&) = delete;

    uint64_t handle_;
    uint32_t block_;
    uint32_t generation_;

protected:
    ~LightmapInterfaceEXE() override {
        auto* api = static_cast<LightmapAPIEXE*>(GetOwner());
        uint64_t handle = 0;
        lmIPCInterface* ipc = api->Live(this, handle);
        if (!ipc) return;
        if (uint8_t* m = ipc->NewMessage(kMessageSizes[kDeleteInterface])) {
            EncodePlain(m, kDeleteInterface, handle);
            if (ipc->SendAndWait(m, LightmapAPIEXE::GetTimeout())) ipc->Release(m);
        }
    }
};

LightmapAPIEXE::LightmapAPIEXE() : clientProcessId_(Pyx::Thread::GetProcessId()) {}

LightmapAPIEXE::~LightmapAPIEXE() { StopServer(); }

uint32_t LightmapAPIEXE::GetTimeout() { return g_timeoutMs.load(); }

void LightmapAPIEXE::StopServer() {
    manager_.reset();  // the state word says "shut down": the server ends; the names go
    if (process_) {
        // A server stuck in a handler does not outlive its connection.
        for (int k = 0; k < 100 && process_->IsAlive(); ++k) usleep(20000);
        if (process_->IsAlive()) process_->Kill();
        process_->ReleaseReference();
    }
    process_ = nullptr;
    if (!optionsFile_.empty()) unlink(Pyx::N(optionsFile_).c_str());
    optionsFile_.clear();
}

std::string LightmapAPIEXE::OptionsText(Pyx::OS* os, const std::u16string& connection) {
    Pyx::Options server;
    const Pyx::Options& all = os->GetOptions();
    for (const char16_t* name : kServerOptions) {
        const std::vector<std::u16string> values = all.GetAll(name);
        if (!all.Get(name)) continue;
        if (values.empty()) {
            server.ProcessRaw(std::u16string(u"-") + name);
        } else {
            for (const auto& v : values) server.ProcessRaw(std::u16string(u"+") + name + u"=\"" + v + u"\"");
        }
    }
    server.ProcessRaw(u"-lmIPCConnection=" + connection);
    std::string text = Pyx::N(server.DumpText());
    std::u16string logFile;
    if (all.Get(options::kLogFile, logFile, u"") && !logFile.empty()) {
        const std::size_t cut = logFile.find_last_of(u"/\\");
        const std::u16string folder = cut == std::u16string::npos ? u"" : logFile.substr(0, cut + 1);
        text += "-logfile=" + Pyx::N(folder) + "KVRLMLog.txt\n";
    }
    return text;
}

bool LightmapAPIEXE::Load(Pyx::OS* os) {
    if (!os) return false;
    os_ = os;
    uint32_t timeout = g_timeoutMs.load();
    os->GetOptions().Get(options::kIPCTimeout, timeout, timeout);
    g_timeoutMs.store(timeout);
    return StartServer(os);
}

bool LightmapAPIEXE::StartServer(Pyx::OS* os) {
    ++generation_;
    manager_ = std::make_unique<lmIPCManager>(os, false, lmIPCManager::NewConnectionName());
    if (!manager_->Initialize()) {
        Log(u"Failed to initialize the IPC interface.");
        Log(u"Failed to create IPC queue.");
        return false;
    }
    std::u16string program;
    os->GetOptions().Get(options::kLumenhost, program, u"");
    if (program.empty()) {
        program = LightmapAPIDLL::BridgeFolder() + u"/Lumenhost";
        if (os->GetOptions().Get(options::kLumenhost64)) program += u"_64";
    } else if (program.front() != u'/' && program.find(u':') == std::u16string::npos) {
        program = LightmapAPIDLL::BridgeFolder() + u"/" + program;
    }
    // Only one options file at a time: the previous one goes before a new one is named.
    if (!optionsFile_.empty()) unlink(Pyx::N(optionsFile_).c_str());
    optionsFile_.clear();
    Pyx::File::Path path;
    if (!path.SetRandomTmpName(u"lmx")) {
        Log(u"Failed to create unique tmp filename for lightmap exe.");
        return false;
    }
    optionsFile_ = path.Get();
    if (!WriteOwnerOnly(Pyx::N(optionsFile_), OptionsText(os, manager_->GetConnection()))) {
        Log(u"Failed to open tmp filename for lightmap exe.");
        return false;
    }
    const std::u16string command = u"\"" + program + u"\" -options=\"" + optionsFile_ + u"\"";
    const int mode = os->GetOptions().Get(options::kLumenhostConsole) ? Pyx::Process::kWithConsole
                                                                      : Pyx::Process::kWithoutConsole;
    process_ = Pyx::Process::LaunchProcess(command.c_str(), mode);
    if (!process_) {
        Log(u"Failed to launch the lightmap wrapper exe.");
        return false;
    }
    if (manager_->ClientInitializeServer(process_)) return true;
    Log(u"lightmap exe failed to initialize correctly.");
    process_->ReleaseReference();
    process_ = nullptr;
    return false;
}

bool LightmapAPIEXE::Restart() {
    if (!manager_) {
        Log(u"Cannot restart lightmap exe as we do not have a valid ipcManager.");
        return false;
    }
    if (manager_->GetDLLLoadFailed()) {
        Log(u"Cannot restart lightmap exe because the previous failure was due to no available DLL.");
        return false;
    }
    Pyx::OS* os = manager_->GetOS();
    // A server still running on a connection given up (a reply that never
    // came) is ended, so that its late data reaches nobody.
    if (process_ && process_->IsAlive()) process_->Kill();
    StopServer();
    const bool ok = StartServer(os);
    if (ok) Log(u"Successfully restarted lightmap process.", 3);
    else Log(u"Failed to restart lightmap process.");
    return ok;
}

void LightmapAPIEXE::GlobalShutdown() {
    if (!manager_ || !manager_->IsProcessHealthy()) return;
    lmIPCInterface* ipc = manager_->GetInterface();
    if (uint8_t* m = ipc->NewMessage(kMessageSizes[kGlobalShutdown])) {
        EncodePlain(m, kGlobalShutdown, 0);
        ipc->QueueRequest(m);
    }
}

LightmapInterface* LightmapAPIEXE::CreateInterface(Pyx::OS*, int32_t initValue) {
    if (!process_ || !process_->IsAlive() || !manager_ || !manager_->IsProcessHealthy()) {
        if (!Restart()) return nullptr;
    }
    lmIPCInterface* ipc = manager_->GetInterface();
    uint8_t* m = ipc->NewMessage(kMessageSizes[kCreateInterface]);
    if (!m) {
        Log(u"CreateInterface: failed to queue request message.");
        return nullptr;
    }
    EncodeCreateInterface(m, static_cast<uint32_t>(initValue));
    if (!ipc->SendAndWait(m, GetTimeout())) {
        Log(u"CreateInterface: timeout waiting for server to action request.");
        return nullptr;
    }
    const uint64_t handle = GetU64(m, kHandleOffset);
    const uint32_t block = GetU32(m, kReplyBlockIndex);
    ipc->Release(m);
    if (handle == 0 || block >= lmIPCInterface::kBlockCount) {
        Log(u"CreateInterface: server response message is invalid.");
        return nullptr;
    }
    return new LightmapInterfaceEXE(this, handle, block, generation_);
}

lmIPCInterface* LightmapAPIEXE::Live(LightmapInterface* i, uint64_t& handle) {
    auto* e = dynamic_cast<LightmapInterfaceEXE*>(i);
    if (!e || !manager_ || e->generation_ != generation_ || !manager_->IsProcessHealthy()) return nullptr;
    handle = e->handle_;
    return manager_->GetInterface();
}

uint8_t* LightmapAPIEXE::Block(LightmapInterface* i) {
    auto* e = dynamic_cast<LightmapInterfaceEXE*>(i);
    // Status stays readable after the server died (its last values), but not
    // across a restart: the new connection's blocks belong to other bakes.
    if (!e || !manager_ || e->generation_ != generation_) return nullptr;
    return manager_->GetInterface()->GetProcessBlock(e->block_);
}

bool LightmapAPIEXE::Queue(LightmapInterface* i, uint32_t id, uint32_t size,
                           void (*fill)(uint8_t*, uint64_t, const void*), const void* arg) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return false;
    uint8_t* m = ipc->NewMessage(size);
    if (!m) return false;
    if (fill) fill(m, handle, arg);
    else EncodePlain(m, id, handle);
    return ipc->QueueRequest(m);
}

uint32_t LightmapAPIEXE::ContextId(void* context) {
    if (!context) return 0;
    for (std::size_t k = 0; k < contexts_.size(); ++k)
        if (contexts_[k] == context) return uint32_t(k + 1);
    contexts_.push_back(context);
    return uint32_t(contexts_.size());
}

bool LightmapAPIEXE::StartLightmapping(LightmapInterface* i, const char* processName) {
    const char* name = processName ? processName : "NoName";
    const uint32_t n = uint32_t(std::strlen(name)) + 1;
    if (n > kMaxMessageBytes / 2) return false;
    struct Arg {
        const char* name;
        uint32_t n;
    } arg{name, n};
    return Queue(i, kStartLightmapping, StartLightmappingSize(n), [](uint8_t* m, uint64_t h, const void* a) {
        auto* p = static_cast<const Arg*>(a);
        EncodeStartLightmapping(m, h, p->name, p->n);
    }, &arg);
}

bool LightmapAPIEXE::IsProcessFinished(LightmapInterface* i) {
    const uint8_t* b = Block(i);
    return b && __atomic_load_n(&b[0], __ATOMIC_ACQUIRE) != 0;
}

bool LightmapAPIEXE::IsProcessCancelled(LightmapInterface* i) {
    const uint8_t* b = Block(i);
    return b && __atomic_load_n(&b[1], __ATOMIC_ACQUIRE) != 0;
}

void LightmapAPIEXE::CancelProcess(LightmapInterface* i) { Queue(i, kCancelProcess, kMessageSizes[kCancelProcess], nullptr, nullptr); }

void LightmapAPIEXE::DestroyProcess(LightmapInterface* i) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return;
    if (uint8_t* m = ipc->NewMessage(kMessageSizes[kDestroy])) {
        EncodePlain(m, kDestroy, handle);
        if (ipc->SendAndWait(m, GetTimeout())) ipc->Release(m);
    }
}

lm::lmOptions* LightmapAPIEXE::GetOptions(LightmapInterface* i) {
    uint8_t* b = Block(i);
    return b ? reinterpret_cast<lm::lmOptions*>(b + offsetof(lm::lmProcessState, options)) : nullptr;
}

int LightmapAPIEXE::GetProgress(LightmapInterface* i, int stage) {
    if (stage < 0 || stage >= lm::lmProgress::kStages) return 0;
    uint8_t* b = Block(i);
    if (!b) return 0;
    // Relative to the block: the progress record lies at 16 of the process state.
    auto* progress = reinterpret_cast<lm::lmProgress*>(b + offsetof(lm::lmProcessState, progress));
    if (__atomic_load_n(progress->Valid(stage), __ATOMIC_ACQUIRE) == 0) return 0;
    return __atomic_load_n(progress->Value(stage), __ATOMIC_ACQUIRE);
}

bool LightmapAPIEXE::BeginObject(LightmapInterface* i) { return Queue(i, kBeginObject, 16, nullptr, nullptr); }
bool LightmapAPIEXE::EndObject(LightmapInterface* i) { return Queue(i, kEndObject, 16, nullptr, nullptr); }
bool LightmapAPIEXE::BeginGroup(LightmapInterface* i) { return Queue(i, kBeginGroup, 16, nullptr, nullptr); }
bool LightmapAPIEXE::EndGroup(LightmapInterface* i) { return Queue(i, kEndGroup, 16, nullptr, nullptr); }
bool LightmapAPIEXE::EndPoly(LightmapInterface* i) { return Queue(i, kEndPoly, 16, nullptr, nullptr); }

namespace {
struct WordArg {
    uint32_t id;
    uint32_t word;
};
void FillWord(uint8_t* m, uint64_t h, const void* a) {
    auto* p = static_cast<const WordArg*>(a);
    EncodeWord(m, p->id, h, p->word);
}
uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
}  // namespace

bool LightmapAPIEXE::SetObjectUserContext(LightmapInterface* i, void* context) {
    if (!Block(i)) return false;
    WordArg a{kSetObjectUserContext, ContextId(context)};
    return Queue(i, a.id, 24, FillWord, &a);
}
bool LightmapAPIEXE::SetObjectLightmapResolution(LightmapInterface* i, float resolution) {
    WordArg a{kSetObjectLightmapResolution, FloatBits(resolution)};
    return Queue(i, a.id, 24, FillWord, &a);
}
bool LightmapAPIEXE::SetGroupMaterial(LightmapInterface* i, int material) {
    WordArg a{kSetGroupMaterial, uint32_t(material)};
    return Queue(i, a.id, 24, FillWord, &a);
}
bool LightmapAPIEXE::SetGroupUserContext(LightmapInterface* i, void* context) {
    if (!Block(i)) return false;
    WordArg a{kSetGroupUserContext, ContextId(context)};
    return Queue(i, a.id, 24, FillWord, &a);
}
bool LightmapAPIEXE::BeginPoly(LightmapInterface* i, int vertexCount) {
    WordArg a{kBeginPoly, uint32_t(vertexCount)};
    return Queue(i, a.id, 24, FillWord, &a);
}

bool LightmapAPIEXE::SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                             const Pyx::Vector3& c) {
    const V3 v[3] = {In(a), In(b), In(c)};
    return Queue(i, kSetObjectTransformation, kMessageSizes[kSetObjectTransformation],
                 [](uint8_t* m, uint64_t h, const void* p) {
                     auto* w = static_cast<const V3*>(p);
                     EncodeTransformation(m, h, w[0], w[1], w[2]);
                 }, v);
}

bool LightmapAPIEXE::SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& position,
                                   const Pyx::Vector3& normal, const Pyx::Vector2& uv, int flags) {
    struct Arg {
        int index;
        V3 p, n;
        V2 uv;
        int flags;
    } arg{index, In(position), In(normal), V2{uv.x, uv.y}, flags};
    return Queue(i, kSetPolyVertex, kMessageSizes[kSetPolyVertex], [](uint8_t* m, uint64_t h, const void* p) {
        auto* a = static_cast<const Arg*>(p);
        EncodePolyVertex(m, h, a->index, a->p, a->n, a->uv, a->flags);
    }, &arg);
}

bool LightmapAPIEXE::SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc || !bitmap.GetPtr() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return false;
    const uint32_t w = uint32_t(bitmap.GetWidth()), h = uint32_t(bitmap.GetHeight());
    if (uint64_t(w) * h > kMaxTexturePixels) return false;
    const std::string text = name.Text() ? name.Text() : "";
    const uint32_t n = uint32_t(text.size()) + 1;
    if (n > kMaxMessageBytes / 2) return false;
    uint8_t* m = ipc->NewMessage(SetTextureSize(n));
    if (!m) return false;
    EncodeSetTexture(m, handle, text.c_str(), n, w, h);
    if (!ipc->QueueRequest(m)) return false;
    if (!ipc->GetIPCPipe()->Write(bitmap.GetPtr(), w * h * 4)) {
        manager_->MarkUnhealthy();
        return false;
    }
    return true;
}

// Sends a blocking message made by `encode` and gives the 32-bit result the
// server wrote at `reply`; 0 when the message was not answered.
template <class Encode>
int LightmapAPIEXE::Ask(LightmapInterface* i, uint32_t size, uint32_t reply, Encode encode) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return 0;
    uint8_t* m = ipc->NewMessage(size);
    if (!m) return 0;
    encode(m, handle);
    if (!ipc->SendAndWait(m, GetTimeout())) return 0;
    const int r = GetI32(m, reply);
    ipc->Release(m);
    return r;
}

int LightmapAPIEXE::SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                                const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) {
    const std::string t1 = name.Text() ? name.Text() : "", t2 = texture.Text() ? texture.Text() : "";
    const uint32_t n1 = uint32_t(t1.size()) + 1, n2 = t2.empty() ? 0 : uint32_t(t2.size()) + 1;
    if (n1 + n2 > kMaxMessageBytes / 2) return 0;
    return Ask(i, SetMaterialSize(n1, n2), kReplyMaterial, [&](uint8_t* m, uint64_t handle) {
        EncodeSetMaterial(m, handle, t1.c_str(), n1, t2.c_str(), n2, In(a), In(b), f, n);
    });
}

int LightmapAPIEXE::AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 Pyx::Vector3& c, float f2, float f3, float f4, int n) {
    return Ask(i, kMessageSizes[kAddSpotLight], kReplySpot, [&](uint8_t* m, uint64_t handle) {
        EncodeSpotLight(m, handle, In(a), In(b), f1, In(c), f2, f3, f4, n);
    });
}

int LightmapAPIEXE::AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 float f2, int n) {
    return Ask(i, kMessageSizes[kAddOmniLight], kReplyOmni, [&](uint8_t* m, uint64_t handle) {
        EncodeOmniLight(m, handle, In(a), In(b), f1, f2, n);
    });
}

int LightmapAPIEXE::AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count,
                                    const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, float f3) {
    if ((count && !points) || count > kMaxSurfacePoints) return 0;
    std::vector<V3> p(count);
    for (uint32_t k = 0; k < count; ++k) p[k] = In(points[k]);
    return Ask(i, AddSurfaceLightSize(count), kReplySurface, [&](uint8_t* m, uint64_t handle) {
        EncodeSurfaceLight(m, handle, p.data(), count, In(a), In(b), f1, f2, f3);
    });
}

void LightmapAPIEXE::GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return;
    uint8_t* m = ipc->NewMessage(kMessageSizes[kGetOutputLightMapTextures]);
    if (!m) return;
    EncodePlain(m, kGetOutputLightMapTextures, handle);
    if (!ipc->SendAndWait(m, GetTimeout())) return;
    const uint32_t count = GetU32(m, kReplyLightmapCount);
    ipc->Release(m);
    if (count > kMaxOutputRecords) {
        // A count past any real bake: what follows on the pipe cannot be trusted.
        manager_->MarkUnhealthy();
        return;
    }
    Pyx::IPCPipe* pipe = ipc->GetIPCPipe();
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t size[8];
        if (!ReadFromPipe(pipe, size, 8)) break;
        const uint32_t w = GetU32(size, 0), h = GetU32(size, 4);
        Pyx::Bitmap bitmap;
        if (w && h) {
            // As in process, a lightmap of zero size is kept as an empty bitmap.
            if (uint64_t(w) * h > kMaxTexturePixels || !bitmap.Create(int32_t(w), int32_t(h)) ||
                !ReadFromPipe(pipe, bitmap.GetPtr(), w * h * 4)) {
                manager_->MarkUnhealthy();
                break;
            }
        }
        out.Add(bitmap);
    }
    if (pipe->HasFailed()) manager_->MarkUnhealthy();
}

namespace {
template <class T>
bool ReadArray(Pyx::IPCPipe* pipe, uint32_t count, Pyx::Array<T>& array) {
    if (count == 0) return true;
    std::vector<T> items(count);
    if (!ReadFromPipe(pipe, items.data(), uint32_t(count * sizeof(T)))) return false;
    array.Clear();
    array.AddRange(items.data(), int(count), false);
    return true;
}
}  // namespace

void LightmapAPIEXE::GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                                       Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                                       Pyx::Array<lmOutputLightmap>& lightmaps) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return;
    uint8_t* m = ipc->NewMessage(kMessageSizes[kGetOutputGeometry]);
    if (!m) return;
    EncodePlain(m, kGetOutputGeometry, handle);
    if (!ipc->SendAndWait(m, GetTimeout())) return;
    uint32_t counts[4];
    for (int k = 0; k < 4; ++k) counts[k] = GetU32(m, kReplyGeometryCounts + 4 * k);
    ipc->Release(m);
    for (uint32_t c : counts) {
        if (c > kMaxOutputRecords) {
            // A count past any real bake: the rest of the pipe cannot be trusted.
            manager_->MarkUnhealthy();
            return;
        }
    }
    Pyx::IPCPipe* pipe = ipc->GetIPCPipe();
    const bool ok = ReadArray(pipe, counts[0], objects) && ReadArray(pipe, counts[1], groups) &&
                    ReadArray(pipe, counts[2], polys) && ReadArray(pipe, counts[3], lightmaps);
    if (!ok) manager_->MarkUnhealthy();
}

}  // namespace lmif
