// lmif::LightmapAPIEXE: the out-of-process back end (the loader's default). Load
// makes a new connection (lmIPCManager), writes an owner-only options file with
// only what the server needs (the baker-build options, the connection name and
// the server's log file), and starts the server program by argument vector:
// "lumenhost" if set, else "Lumenhost" (+"_64" with "lumenhost64"), found in
// the bridge library's folder when not absolute. Every operation becomes a
// message; status (finished, cancelled, progress, options) is read from the
// interface's process block in shared memory. Messages whose answer the caller
// does not wait for (geometry, settings, DestroyProcess) are held and go to the
// server together with the next request that must reach it at once (a
// blocking one, SetTexture, StartLightmapping, CancelProcess, GlobalShutdown).
//
// Each interface records the connection generation it was made under. After a
// restart (a dead server, or a blocking reply that timed out) an older
// interface sends nothing and answers false, 0 or null. A server that found no
// baker build (state 4) is not restarted. Caller contexts cross as 32-bit ids
// from a table of this back end. Log lines go to the channel "LightmapAPIEXE".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumen/Lumenbridge/LightmapInterface.h"

namespace Pyx {
class Process;
}

namespace lmif {

class lmIPCManager;
class lmIPCInterface;

class LightmapAPIEXE : public LightmapAPI {
public:
    LightmapAPIEXE();
    ~LightmapAPIEXE() override;
    LightmapAPIEXE(const LightmapAPIEXE&) = delete;
    LightmapAPIEXE& operator=(const LightmapAPIEXE&) = delete;

    bool Load(Pyx::OS* os) override;
    void GlobalShutdown() override;
    LightmapInterface* CreateInterface(Pyx::OS* os, int32_t initValue) override;
    bool StartLightmapping(LightmapInterface* i, const char* processName) override;
    bool IsProcessFinished(LightmapInterface* i) override;
    bool IsProcessCancelled(LightmapInterface* i) override;
    void CancelProcess(LightmapInterface* i) override;
    void DestroyProcess(LightmapInterface* i) override;
    lm::lmOptions* GetOptions(LightmapInterface* i) override;
    int GetProgress(LightmapInterface* i, int stage) override;
    bool BeginObject(LightmapInterface* i) override;
    bool EndObject(LightmapInterface* i) override;
    bool SetObjectUserContext(LightmapInterface* i, void* context) override;
    bool SetObjectLightmapResolution(LightmapInterface* i, float resolution) override;
    bool SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                 const Pyx::Vector3& c) override;
    bool BeginGroup(LightmapInterface* i) override;
    bool EndGroup(LightmapInterface* i) override;
    bool SetGroupMaterial(LightmapInterface* i, int material) override;
    bool SetGroupUserContext(LightmapInterface* i, void* context) override;
    bool BeginPoly(LightmapInterface* i, int vertexCount) override;
    bool EndPoly(LightmapInterface* i) override;
    bool SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& position, const Pyx::Vector3& normal,
                       const Pyx::Vector2& uv, int flags) override;
    bool SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) override;
    int SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                    const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) override;
    int AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, Pyx::Vector3& c,
                     float f2, float f3, float f4, int n) override;
    int AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2,
                     int n) override;
    int AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count, const Pyx::Vector3& a,
                        const Pyx::Vector3& b, float f1, float f2, float f3) override;
    void GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) override;
    void GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                           Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                           Pyx::Array<lmOutputLightmap>& lightmaps) override;

    // The IPC time-out of every blocking reply (ms), 3000 unless "lmIPCTimeout" says:
    // how long a reply is waited for while the server's command thread uses no
    // processor time (lmIPCInterface::SendAndWait).
    static uint32_t GetTimeout();
    lmIPCManager* GetManager() const { return manager_.get(); }
    Pyx::Process* GetServerProcess() const { return process_; }
    const std::u16string& GetOptionsFile() const { return optionsFile_; }
    // The options text a server would be given (exposed for tests).
    static std::string OptionsText(Pyx::OS* os, const std::u16string& connection);

    // Most output records the client accepts from one reply.
    static constexpr uint32_t kMaxOutputRecords = 1u << 22;

private:
    friend class LightmapInterfaceEXE;
    bool StartServer(Pyx::OS* os);
    bool Restart();
    void StopServer();
    // The interface's message endpoint and handle when it belongs to the live
    // connection; null otherwise.
    lmIPCInterface* Live(LightmapInterface* i, uint64_t& handle);
    uint8_t* Block(LightmapInterface* i);
    // Holds a non-blocking message made with the interface's handle and `args`
    // for the next batch.
    template <class Msg, class... Args>
    bool Post(LightmapInterface* i, uint32_t extra, const Args&... args);
    // As Post, but queued at once with everything held before it.
    template <class Msg, class... Args>
    bool PostNow(LightmapInterface* i, uint32_t extra, const Args&... args);
    // Sends a blocking message and waits for its answer: the message (delete it
    // after reading the reply) or null (nothing came; the message is the server's).
    template <class Msg, class... Args>
    Msg* Send(lmIPCInterface* ipc, uint64_t handle, uint32_t extra, const Args&... args);
    // Sends a blocking message of the interface and gives the server's result; 0 without one.
    template <class Msg, class... Args>
    int Ask(LightmapInterface* i, uint32_t extra, const Args&... args);
    uint32_t ContextId(void* context);

    Pyx::OS* os_ = nullptr;
    std::unique_ptr<lmIPCManager> manager_;
    uint32_t clientProcessId_;
    Pyx::Process* process_ = nullptr;
    std::u16string optionsFile_;
    uint32_t generation_ = 0;
    std::vector<void*> contexts_;
};

}  // namespace lmif
