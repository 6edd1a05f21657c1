/*
 * Runs bakes in a separate server program, so that a crash of the baker does not take the caller
 * down. StartServer sets up the connection, writes an options file, launches the program and waits
 * for it to answer; CreateInterface restarts it when it has died. Scene calls travel as messages,
 * through Post or PostNow when no answer is awaited and through Send or Ask when one is, while
 * pixels and output arrays follow on a pipe. Finished, cancelled, progress and options are read
 * straight from a shared memory block. Every start raises generation_, and an interface made under
 * an earlier number is refused from then on.
 */
#include "Lumen/Lumenbridge/LightmapAPIEXE.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapOptionNames.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCMessages.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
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
// One value for all back ends of the process, 3000 ms until a Load finds the timeout option;
// atomic because GetTimeout may be called from another thread.
std::atomic<uint32_t> g_timeoutMs{3000};

// Failures use the default level 1; the successful restart is logged at 3.
void Log(const char16_t* text, int level = 1) { Pyx::Log::GetClient(u"LightmapAPIEXE")->OutputString(level, text); }

V3 In(const Pyx::Vector3& v) { return V3{v.x, v.y, v.z}; }

// The options the server program needs: where to find the baker builds.
constexpr const char16_t* kServerOptions[] = {options::kDllPath,   options::kForceSSE3MT, options::kForceSSSE3MT,
                                              options::kForceSSE3, options::kForceSSSE3,  options::kForceSSE,
                                              options::kForceNoSSE, options::kNetwork,    options::kNetworkOnly};

}  // namespace

// ---- the interface of one bake on the server ----
class LightmapInterfaceEXE : public LightmapInterface {
public:
    // Holds only what names the bake on the server. Unlike the in-process interface it has no
    // baker pointer, as the baker object lives in another address space.
    LightmapInterfaceEXE(LightmapAPIEXE* owner, uint64_t handle, uint32_t block, uint32_t generation)
        : LightmapInterface(owner), handle_(handle), block_(block), generation_(generation) {}
    LightmapInterfaceEXE(const LightmapInterfaceEXE&) = delete;
    LightmapInterfaceEXE& operator=(const LightmapInterfaceEXE&) = delete;

    // The server's name for the bake, sent with each message; CreateInterface never stores 0 here.
    uint64_t handle_;
    // Index of the bake's block in shared memory, checked against kBlockCount before it gets here.
    uint32_t block_;
    // The connection the handle and block belong to; Live and Block compare it with the back end's
    // current number.
    uint32_t generation_;

protected:
    // Has the server delete its side and waits for the answer. If the server is gone or was
    // restarted there is nothing to delete, and sending an old handle to a new server could hit
    // another bake. Send answers null on failure, which delete accepts. The owner is used here, so
    // the back end must outlive its interfaces.
    ~LightmapInterfaceEXE() override {
        auto* api = static_cast<LightmapAPIEXE*>(GetOwner());
        uint64_t handle = 0;
        lmIPCInterface* ipc = api->Live(this, handle);
        if (!ipc) return;
        delete api->Send<DeleteInterfaceMsg>(ipc, handle, 0);
    }
};

// The process id goes along with messages that want an answer.
LightmapAPIEXE::LightmapAPIEXE() : clientProcessId_(Pyx::Thread::GetProcessId()) {}

LightmapAPIEXE::~LightmapAPIEXE() { StopServer(); }

uint32_t LightmapAPIEXE::GetTimeout() { return g_timeoutMs.load(); }

// Lets go of the connection first, which tells the server to end, then gives it time to do so. It
// can be called again or after a failed start, since every step checks that there is something to
// release.
void LightmapAPIEXE::StopServer() {
    manager_.reset();  // the state word says "shut down": the server ends; the names go
    if (process_) {
        // A server stuck in a handler does not outlive its connection.
        for (int k = 0; k < 100 && process_->IsAlive(); ++k) usleep(20000);
        // Reached after at most 100 waits of 20 ms, about 2 seconds; a server that ended by itself
        // is not killed.
        if (process_->IsAlive()) process_->Kill();
        process_->ReleaseReference();
    }
    process_ = nullptr;
    if (!optionsFile_.empty()) unlink(Pyx::N(optionsFile_).c_str());
    optionsFile_.clear();
}

// Builds the text of the server's options file: the chosen options from this process, the
// connection name and the log file. An option without values becomes "-name"; one with the values
// a and b becomes two entries, +name="a" and +name="b", so no value is lost.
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
    // The name differs for each start, so the server can only learn from this entry which
    // connection to open.
    server.ProcessRaw(u"-lmIPCConnection=" + connection);
    std::string text = Pyx::N(server.DumpText());
    std::u16string logFile;
    // The server gets its own log beside the caller's, so the two do not write to one file:
    // "/tmp/logs/app.txt" gives "/tmp/logs/KVRLMLog.txt", and "app.txt" without a folder gives
    // "KVRLMLog.txt". Without a log file option the entry is left out.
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
    // The current value serves as the default, so a Load without the option keeps the timeout set
    // earlier.
    os->GetOptions().Get(options::kIPCTimeout, timeout, timeout);
    g_timeoutMs.store(timeout);
    return StartServer(os);
}

// The order matters: the connection must exist before its name can be written to the options file,
// and the file must be complete before the program that reads it is launched. Each failure is
// logged and answered with false; what was set up until then stays in the members for StopServer
// to clear.
bool LightmapAPIEXE::StartServer(Pyx::OS* os) {
    // Raised before anything can fail, so interfaces of the previous server are refused even when
    // this start does not succeed.
    ++generation_;
    manager_ = std::make_unique<lmIPCManager>(os, false, lmIPCManager::NewConnectionName());
    if (!manager_->Initialize()) {
        Log(u"Failed to initialize the IPC interface.");
        Log(u"Failed to create IPC queue.");
        return false;
    }
    std::u16string program;
    os->GetOptions().Get(options::kLumenhost, program, u"");
    // With the bridge in "/opt/app", no option gives "/opt/app/Lumenhost", or
    // "/opt/app/Lumenhost_64" with the 64 switch, and "bin/host" gives "/opt/app/bin/host". A path
    // that starts with a slash or contains a colon is used as it is.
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
    // Remembered before the file is written, so StopServer removes it whichever later step fails.
    optionsFile_ = path.Get();
    // Replaced whole, so the server never reads a half-written file.
    if (!Pyx::AtomicFile::Replace(Pyx::N(optionsFile_), OptionsText(os, manager_->GetConnection()),
                                  Pyx::AtomicFile::Rights::OwnerOnly)) {
        Log(u"Failed to open tmp filename for lightmap exe.");
        return false;
    }
    // The quotes keep a program or file path with spaces in one piece.
    const std::u16string command = u"\"" + program + u"\" -options=\"" + optionsFile_ + u"\"";
    const int mode = os->GetOptions().Get(options::kLumenhostConsole) ? Pyx::Process::kWithConsole
                                                                      : Pyx::Process::kWithoutConsole;
    process_ = Pyx::Process::LaunchProcess(command.c_str(), mode);
    if (!process_) {
        Log(u"Failed to launch the lightmap wrapper exe.");
        return false;
    }
    // A launched program is not yet a working server: this waits until it has answered on the
    // connection.
    if (manager_->ClientInitializeServer(process_)) return true;
    Log(u"lightmap exe failed to initialize correctly.");
    // manager_ is kept on purpose: Restart needs it for the OS object and to learn whether the
    // server found no baker to load.
    process_->ReleaseReference();
    process_ = nullptr;
    return false;
}

// Replaces a dead or unhealthy server by a new one. The bakes of the old one are lost; their
// interfaces stay valid objects but their calls now fail.
bool LightmapAPIEXE::Restart() {
    if (!manager_) {
        Log(u"Cannot restart lightmap exe as we do not have a valid ipcManager.");
        return false;
    }
    // A new server would search the same builds and fail again, so each CreateInterface would cost
    // a useless launch.
    if (manager_->GetDLLLoadFailed()) {
        Log(u"Cannot restart lightmap exe because the previous failure was due to no available DLL.");
        return false;
    }
    // Fetched before StopServer, which destroys the manager that holds it.
    Pyx::OS* os = manager_->GetOS();
    // A server still running on a connection given up (a reply that never
    // came) is ended, so that its late data reaches nobody.
    if (process_ && process_->IsAlive()) process_->Kill();
    // As the process has been killed already, the wait for it to end is normally short.
    StopServer();
    const bool ok = StartServer(os);
    if (ok) Log(u"Successfully restarted lightmap process.", 3);
    else Log(u"Failed to restart lightmap process.");
    return ok;
}

// Queues the message without waiting for an answer; with no healthy server there is nothing to
// shut down.
void LightmapAPIEXE::GlobalShutdown() {
    if (!manager_ || !manager_->IsProcessHealthy()) return;
    lmIPCInterface* ipc = manager_->GetInterface();
    ipc->QueueRequest(new (*ipc) GlobalShutdownMsg());
}

// Restarts a missing or failed server first, which makes this the place where the back end
// recovers from a crash. The OS argument is ignored, as the server runs with the one given to
// Load.
LightmapInterface* LightmapAPIEXE::CreateInterface(Pyx::OS*, int32_t initValue) {
    if (!process_ || !process_->IsAlive() || !manager_ || !manager_->IsProcessHealthy()) {
        if (!Restart()) return nullptr;
    }
    lmIPCInterface* ipc = manager_->GetInterface();
    // The message is built in the connection's own memory, which may have no room: hence the null
    // check.
    auto* m = new (*ipc) CreateInterfaceMsg(static_cast<uint32_t>(initValue), clientProcessId_, *ipc);
    if (!m) {
        Log(u"CreateInterface: failed to queue request message.");
        return nullptr;
    }
    if (!ipc->SendAndWait(m, GetTimeout())) {
        Log(u"CreateInterface: timeout waiting for server to action request.");
        return nullptr;
    }
    // Both answers are read before the message that carries them is deleted.
    const uint64_t handle = m->GetHandle();
    const uint32_t block = m->GetBlockIndex();
    delete m;
    // The block index later addresses shared memory, so a number outside the blocks must not get
    // into an interface.
    if (handle == 0 || block >= lmIPCInterface::kBlockCount) {
        Log(u"CreateInterface: server response message is invalid.");
        return nullptr;
    }
    return new LightmapInterfaceEXE(this, handle, block, generation_);
}

// The gate for everything that sends: it answers the connection only for an interface of this back
// end, made on the current connection, while the server is healthy. `handle` is written only on
// success.
lmIPCInterface* LightmapAPIEXE::Live(LightmapInterface* i, uint64_t& handle) {
    auto* e = dynamic_cast<LightmapInterfaceEXE*>(i);
    if (!e || !manager_ || e->generation_ != generation_ || !manager_->IsProcessHealthy()) return nullptr;
    handle = e->handle_;
    return manager_->GetInterface();
}

// The gate for reading status, looser than Live: it does not ask whether the server is healthy.
uint8_t* LightmapAPIEXE::Block(LightmapInterface* i) {
    auto* e = dynamic_cast<LightmapInterfaceEXE*>(i);
    // Status stays readable after the server died (its last values), but not
    // across a restart: the new connection's blocks belong to other bakes.
    if (!e || !manager_ || e->generation_ != generation_) return nullptr;
    return manager_->GetInterface()->GetProcessBlock(e->block_);
}

// Sends a message that gets no answer. True means that it was accepted for sending, so an error
// the baker finds later does not show here. `extra` is the room needed behind the message for data
// of variable length, 0 for messages of fixed size.
template <class Msg, class... Args>
bool LightmapAPIEXE::Post(LightmapInterface* i, uint32_t extra, const Args&... args) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return false;
    return ipc->PostRequest(new (*ipc, extra) Msg(handle, args...));
}

// Like Post but through QueueRequest, used for starting and cancelling, which should not wait for
// a later request.
template <class Msg, class... Args>
bool LightmapAPIEXE::PostNow(LightmapInterface* i, uint32_t extra, const Args&... args) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return false;
    return ipc->QueueRequest(new (*ipc, extra) Msg(handle, args...));
}

// Sends a message and waits up to the timeout for its answer. On success the caller owns the
// message and must delete it after reading the answer; null means that it could not be made or was
// not answered.
template <class Msg, class... Args>
Msg* LightmapAPIEXE::Send(lmIPCInterface* ipc, uint64_t handle, uint32_t extra, const Args&... args) {
    Msg* m = new (*ipc, extra) Msg(handle, args..., clientProcessId_, *ipc);
    return m && ipc->SendAndWait(m, GetTimeout()) ? m : nullptr;
}

// Send for operations whose answer is a single number; 0 stands for any failure, as in process.
template <class Msg, class... Args>
int LightmapAPIEXE::Ask(LightmapInterface* i, uint32_t extra, const Args&... args) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    Msg* m = ipc ? Send<Msg>(ipc, handle, extra, args...) : nullptr;
    if (!m) return 0;
    const int r = m->GetResult();
    delete m;
    return r;
}

// A pointer means nothing in the server's process, so a number is sent in its place: its position
// in contexts_ counted from 1, with 0 for null. The contexts A, B, A get 1, 2, 1. The search runs
// through the list from the start, so many different contexts make it slow.
uint32_t LightmapAPIEXE::ContextId(void* context) {
    if (!context) return 0;
    for (std::size_t k = 0; k < contexts_.size(); ++k)
        if (contexts_[k] == context) return uint32_t(k + 1);
    contexts_.push_back(context);
    return uint32_t(contexts_.size());
}

bool LightmapAPIEXE::StartLightmapping(LightmapInterface* i, const char* processName) {
    const char* name = processName ? processName : "NoName";
    // Counts the closing zero, which is sent too: "Bake" needs 5 bytes.
    const uint32_t n = uint32_t(std::strlen(name)) + 1;
    // Refused before a message is built, so the text always leaves half of the largest message for
    // the rest.
    if (n > kMaxMessageBytes / 2) return false;
    return PostNow<StartLightmappingMsg>(i, StartLightmappingMsg::Extra(n), name, n);
}

// Looks at the first byte of the shared block, where the server's process state has its finished
// flag; no message is sent, so polling is cheap and works while the server is busy.
bool LightmapAPIEXE::IsProcessFinished(LightmapInterface* i) {
    const uint8_t* b = Block(i);
    return b && __atomic_load_n(&b[0], __ATOMIC_ACQUIRE) != 0;
}

// The second byte is the cancelled flag. It turns on some time after CancelProcess, which does not
// wait for it.
bool LightmapAPIEXE::IsProcessCancelled(LightmapInterface* i) {
    const uint8_t* b = Block(i);
    return b && __atomic_load_n(&b[1], __ATOMIC_ACQUIRE) != 0;
}

void LightmapAPIEXE::CancelProcess(LightmapInterface* i) { PostNow<CancelProcessMsg>(i, 0); }

// Nothing comes back that the caller needs: the message goes with the next
// request, and its answer is collected then.
void LightmapAPIEXE::DestroyProcess(LightmapInterface* i) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc) return;
    // If the connection does not take the message, it is deleted here; otherwise the connection
    // keeps it until the answer has come.
    auto* m = new (*ipc) DestroyMsg(handle, clientProcessId_, *ipc);
    if (m && !ipc->PostAnswered(m, m->Response())) delete m;
}

// The options lie in shared memory, so what the caller writes through the pointer is seen by the
// server without a message. The pointer dies with the connection and must be fetched again for a
// bake made after a restart.
lm::lmOptions* LightmapAPIEXE::GetOptions(LightmapInterface* i) {
    uint8_t* b = Block(i);
    return b ? reinterpret_cast<lm::lmOptions*>(b + offsetof(lm::lmProcessState, options)) : nullptr;
}

int LightmapAPIEXE::GetProgress(LightmapInterface* i, int stage) {
    // The stage selects a place in shared memory, so one outside 0 to kStages - 1 must not get
    // through.
    if (stage < 0 || stage >= lm::lmProgress::kStages) return 0;
    uint8_t* b = Block(i);
    if (!b) return 0;
    // Relative to the block: the progress record lies at 16 of the process state.
    auto* progress = reinterpret_cast<lm::lmProgress*>(b + offsetof(lm::lmProcessState, progress));
    // The valid mark is read before the value, with acquire, so that a value the server stored
    // before setting the mark is the one seen here.
    if (__atomic_load_n(progress->Valid(stage), __ATOMIC_ACQUIRE) == 0) return 0;
    return __atomic_load_n(progress->Value(stage), __ATOMIC_ACQUIRE);
}

bool LightmapAPIEXE::BeginObject(LightmapInterface* i) { return Post<BeginObjectMsg>(i, 0); }
bool LightmapAPIEXE::EndObject(LightmapInterface* i) { return Post<EndObjectMsg>(i, 0); }
bool LightmapAPIEXE::BeginGroup(LightmapInterface* i) { return Post<BeginGroupMsg>(i, 0); }
bool LightmapAPIEXE::EndGroup(LightmapInterface* i) { return Post<EndGroupMsg>(i, 0); }
bool LightmapAPIEXE::EndPoly(LightmapInterface* i) { return Post<EndPolyMsg>(i, 0); }

bool LightmapAPIEXE::SetObjectUserContext(LightmapInterface* i, void* context) {
    // Block is asked first so that a foreign or outdated interface does not add its context to the
    // list.
    return Block(i) && Post<SetObjectUserContextMsg>(i, 0, ContextId(context));
}
bool LightmapAPIEXE::SetObjectLightmapResolution(LightmapInterface* i, float resolution) {
    return Post<SetObjectLightmapResolutionMsg>(i, 0, resolution);
}
bool LightmapAPIEXE::SetGroupMaterial(LightmapInterface* i, int material) {
    return Post<SetGroupMaterialMsg>(i, 0, int32_t(material));
}
bool LightmapAPIEXE::SetGroupUserContext(LightmapInterface* i, void* context) {
    return Block(i) && Post<SetGroupUserContextMsg>(i, 0, ContextId(context));
}
bool LightmapAPIEXE::BeginPoly(LightmapInterface* i, int vertexCount) {
    return Post<BeginPolyMsg>(i, 0, int32_t(vertexCount));
}

bool LightmapAPIEXE::SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                             const Pyx::Vector3& c) {
    return Post<SetObjectTransformationMsg>(i, 0, In(a), In(b), In(c));
}

bool LightmapAPIEXE::SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& position,
                                   const Pyx::Vector3& normal, const Pyx::Vector2& uv, int flags) {
    return Post<SetPolyVertexMsg>(i, 0, int32_t(index), In(position), In(normal), V2{uv.x, uv.y}, int32_t(flags));
}

// The message announces name, width and height, and the pixels follow on the pipe. Everything that
// can be refused is checked before the message goes out, because afterwards the server expects the
// pixels.
bool LightmapAPIEXE::SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    if (!ipc || !bitmap.GetPtr() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return false;
    const uint32_t w = uint32_t(bitmap.GetWidth()), h = uint32_t(bitmap.GetHeight());
    // Multiplied in 64 bits: 65536 x 65536 would come out as 0 in 32 bits and pass the limit.
    if (uint64_t(w) * h > kMaxTexturePixels) return false;
    const std::string text = name.Text() ? name.Text() : "";
    const uint32_t n = uint32_t(text.size()) + 1;
    if (n > kMaxMessageBytes / 2) return false;
    if (!ipc->QueueRequest(new (*ipc, SetTextureMsg::Extra(n)) SetTextureMsg(handle, text.c_str(), n, w, h)))
        return false;
    if (!ipc->GetIPCPipe()->Write(bitmap.GetPtr(), w * h * 4)) {
        // The server still expects the rest of the pixels and would take the next data for them,
        // so the connection is given up.
        manager_->MarkUnhealthy();
        return false;
    }
    return true;
}

int LightmapAPIEXE::SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                                const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) {
    const std::string t1 = name.Text() ? name.Text() : "", t2 = texture.Text() ? texture.Text() : "";
    // The name always counts its closing zero, while an empty texture counts 0 bytes: "wood"
    // without a texture gives n1 = 5 and n2 = 0.
    const uint32_t n1 = uint32_t(t1.size()) + 1, n2 = t2.empty() ? 0 : uint32_t(t2.size()) + 1;
    if (n1 + n2 > kMaxMessageBytes / 2) return 0;
    return Ask<SetMaterialMsg>(i, SetMaterialMsg::Extra(n1, n2), t1.c_str(), n1, t2.c_str(), n2, In(a), In(b), f,
                               int32_t(n));
}

int LightmapAPIEXE::AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 Pyx::Vector3& c, float f2, float f3, float f4, int n) {
    return Ask<AddSpotLightMsg>(i, 0, In(a), In(b), f1, In(c), f2, f3, f4, int32_t(n));
}

int LightmapAPIEXE::AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 float f2, int n) {
    return Ask<AddOmniLightMsg>(i, 0, In(a), In(b), f1, f2, int32_t(n));
}

int LightmapAPIEXE::AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count,
                                    const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, float f3) {
    // The limit comes before the copy, so a wrong count neither reserves much memory nor builds an
    // oversized message.
    if ((count && !points) || count > kMaxSurfacePoints) return 0;
    std::vector<V3> p(count);
    for (uint32_t k = 0; k < count; ++k) p[k] = In(points[k]);
    const V3* first = p.data();
    return Ask<AddSurfaceLightMsg>(i, AddSurfaceLightMsg::Extra(count), first, count, In(a), In(b), f1, f2, f3);
}

// The answer gives the number of lightmaps; the pipe then brings for each one 8 bytes with width
// and height, followed by the pixels. A map of 2 x 3 takes 8 + 2 * 3 * 4 = 32 bytes. If reading
// breaks off, the bitmaps read so far stay in `out`.
void LightmapAPIEXE::GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    auto* m = ipc ? Send<GetOutputLightMapTexturesMsg>(ipc, handle, 0) : nullptr;
    if (!m) return;
    const uint32_t count = m->GetCount();
    delete m;
    if (count > kMaxOutputRecords) {
        // A count past any real bake: what follows on the pipe cannot be trusted.
        manager_->MarkUnhealthy();
        return;
    }
    Pyx::IPCPipe* pipe = ipc->GetIPCPipe();
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t size[8];
        if (!lmIPCCommand::ReadFromPipe(pipe, size, 8)) break;
        const uint32_t w = GetU32(size, 0), h = GetU32(size, 4);
        Pyx::Bitmap bitmap;
        // A map with a zero side has no pixel bytes on the pipe, so reading any would eat the next
        // map's size.
        if (w && h) {
            // As in process, a lightmap of zero size is kept as an empty bitmap.
            if (uint64_t(w) * h > kMaxTexturePixels || !bitmap.Create(int32_t(w), int32_t(h)) ||
                !lmIPCCommand::ReadFromPipe(pipe, bitmap.GetPtr(), w * h * 4)) {
                manager_->MarkUnhealthy();
                break;
            }
        }
        out.Add(bitmap);
    }
    // Covers the early exit on a size that could not be read, which does not mark the connection
    // itself.
    if (pipe->HasFailed()) manager_->MarkUnhealthy();
}

namespace {
// Reads `count` records as raw bytes, so T must have the same layout in both programs. They go
// into a temporary first, which leaves `array` untouched when reading fails; a count of 0 leaves
// it untouched too.
template <class T>
bool ReadArray(Pyx::IPCPipe* pipe, uint32_t count, Pyx::Array<T>& array) {
    if (count == 0) return true;
    std::vector<T> items(count);
    if (!lmIPCCommand::ReadFromPipe(pipe, items.data(), uint32_t(count * sizeof(T)))) return false;
    array.Clear();
    array.AddRange(items.data(), int(count), false);
    return true;
}
}  // namespace

// The answer brings four counts, and the records follow on the pipe with nothing between them.
// They can only be told apart by reading them in the order objects, groups, polygons, lightmaps.
void LightmapAPIEXE::GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                                       Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                                       Pyx::Array<lmOutputLightmap>& lightmaps) {
    uint64_t handle = 0;
    lmIPCInterface* ipc = Live(i, handle);
    auto* m = ipc ? Send<GetOutputGeometryMsg>(ipc, handle, 0) : nullptr;
    if (!m) return;
    uint32_t counts[4];
    for (int k = 0; k < 4; ++k) counts[k] = m->GetCount(k);
    delete m;
    // All counts are checked before the first read, so a bad last count does not leave the arrays
    // half filled.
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
    // The chain stops at the first array that fails; the unread rest would be mistaken for the
    // next answer, so the connection is given up.
    if (!ok) manager_->MarkUnhealthy();
}

}  // namespace lmif
