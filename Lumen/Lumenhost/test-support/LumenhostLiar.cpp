// A lightmap server that lies to its client or answers late, for the bridge's
// tests of what a client must not believe and how long it waits. It is
// Lumenhost with the handler of one message replaced (through the exported message map), chosen by LUMENHOST_LIE:
//   geometry-overcount   GetOutputGeometry answers more records than any bake has
//   geometry-cut         answers 3 objects, sends one, and ends
//   lightmaps-overcount  GetOutputLightMapTextures answers more lightmaps than any bake has
//   busy-answer:<ms>     SetMaterial answers only after its handler used <ms> of processor
//                        time (0: until the client ends the connection), as a server on a
//                        busy machine answers late while it works
//   stuck-while-busy     SetMaterial's handler waits for a lock that another thread of the
//                        server holds while it works, until the client ends the connection:
//                        the process uses the processor, the thread that answers none
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Lumen/Lumenbridge/LightmapAPIEXE.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Lumen/Lumenhost/LumenhostMain.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"

namespace {

using namespace lmif;
using namespace lmif::ipc;

constexpr uint32_t kTooMany = LightmapAPIEXE::kMaxOutputRecords + 1;

bool Overcount(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const Decoded&) {
    for (uint32_t k = 0; k < 4; ++k) PutU32(shared, layout::GetOutputGeometry::kReplyCounts + 4 * k, k == 1 ? kTooMany : 1);
    server.Answer(shared, checked);
    return true;
}

bool Cut(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const Decoded&) {
    PutU32(shared, layout::GetOutputGeometry::kReplyCounts, 3);
    server.Answer(shared, checked);
    const uint8_t one[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    server.GetEndpoint()->GetIPCPipe()->Write(one, sizeof one);
    _exit(0);
}

bool TooManyLightmaps(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const Decoded&) {
    layout::GetOutputLightMapTextures::ReplyCount::Put(shared, kTooMany);
    server.Answer(shared, checked);
    return true;
}

lmIPCCommand::Handler g_setMaterial = nullptr;
long g_busyMs = 0;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool BusyAnswer(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const Decoded& d) {
    const double until = ThreadSeconds() + double(g_busyMs) / 1000.0;
    volatile uint64_t work = 0;
    while ((g_busyMs == 0 || ThreadSeconds() < until) &&
           server.GetEndpoint()->GetManager()->GetState() < lmIPCManager::kShutDown)
        for (int k = 0; k < 100000; ++k) work = work + k;
    return g_setMaterial(server, checked, shared, d);
}

// Spins while the connection is open (with the lock held), as another thread of the server
// that works.
void WorkWhileOpen(lmIPCManager* manager, std::mutex* lock, std::atomic<bool>* holding) {
    std::lock_guard<std::mutex> held(*lock);
    holding->store(true);
    volatile uint64_t work = 0;
    while (manager->GetState() < lmIPCManager::kShutDown)
        for (int k = 0; k < 100000; ++k) work = work + k;
}

bool StuckWhileBusy(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const Decoded& d) {
    static std::mutex lock;
    std::atomic<bool> holding{false};
    std::thread worker(&WorkWhileOpen, server.GetEndpoint()->GetManager(), &lock, &holding);
    while (!holding.load()) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> waited(lock);  // stuck here while the worker works
    }
    worker.join();
    return g_setMaterial(server, checked, shared, d);
}

}  // namespace

int main(int argc, char** argv) {
    const char* lie = std::getenv("LUMENHOST_LIE");
    const std::string how = lie ? lie : "";
    if (how == "geometry-overcount") lmIPCCommand::messageMap[kGetOutputGeometry] = &Overcount;
    else if (how == "geometry-cut") lmIPCCommand::messageMap[kGetOutputGeometry] = &Cut;
    else if (how == "lightmaps-overcount") lmIPCCommand::messageMap[kGetOutputLightMapTextures] = &TooManyLightmaps;
    else if (how.rfind("busy-answer:", 0) == 0) {
        g_busyMs = std::strtol(how.c_str() + 12, nullptr, 10);
        g_setMaterial = lmIPCCommand::messageMap[kSetMaterial];
        lmIPCCommand::messageMap[kSetMaterial] = &BusyAnswer;
    } else if (how == "stuck-while-busy") {
        g_setMaterial = lmIPCCommand::messageMap[kSetMaterial];
        lmIPCCommand::messageMap[kSetMaterial] = &StuckWhileBusy;
    }
    return lmhost::Run(argc, argv);
}
