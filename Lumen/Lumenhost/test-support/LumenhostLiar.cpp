// A lightmap server that lies to its client, for the bridge's tests of what a
// client must not believe. It is Lumenhost with the handler of one message
// replaced (through the exported message map), chosen by LUMENHOST_LIE:
//   geometry-overcount   GetOutputGeometry answers more records than any bake has
//   geometry-cut         answers 3 objects, sends one, and ends
//   lightmaps-overcount  GetOutputLightMapTextures answers more lightmaps than any bake has
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Lumen/Lumenbridge/LightmapAPIEXE.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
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

}  // namespace

int main(int argc, char** argv) {
    const char* lie = std::getenv("LUMENHOST_LIE");
    const std::string how = lie ? lie : "";
    if (how == "geometry-overcount") lmIPCCommand::messageMap[kGetOutputGeometry] = &Overcount;
    else if (how == "geometry-cut") lmIPCCommand::messageMap[kGetOutputGeometry] = &Cut;
    else if (how == "lightmaps-overcount") lmIPCCommand::messageMap[kGetOutputLightMapTextures] = &TooManyLightmaps;
    return lmhost::Run(argc, argv);
}
