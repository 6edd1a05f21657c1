#include "Lumen/Lumenbridge/lmIPCServer.h"

#include <cstring>
#include <string>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

using namespace ipc;

namespace {
void Log(const std::u16string& text) { Pyx::Log::GetClient(u"lmIPCCommands")->OutputString(1, text.c_str()); }
Pyx::Vector3 Vec(V3 v) { return Pyx::Vector3{v.x, v.y, v.z}; }
}  // namespace

uint64_t lmIPCHandleTable::Issue(uint32_t slot) {
    if (slot >= kSlots || live_[slot]) return 0;
    live_[slot] = true;
    ++generation_[slot];
    return (uint64_t(generation_[slot]) << 32) | (slot + 1);
}

int lmIPCHandleTable::Resolve(uint64_t handle) const {
    const uint64_t low = handle & 0xFFFFFFFFu;
    if (low == 0 || low > kSlots) return -1;
    const uint32_t slot = uint32_t(low - 1);
    return live_[slot] && generation_[slot] == uint32_t(handle >> 32) ? int(slot) : -1;
}

void lmIPCHandleTable::Release(uint64_t handle) {
    const int slot = Resolve(handle);
    if (slot >= 0) live_[slot] = false;
}

lmIPCServer::lmIPCServer(Pyx::OS* os, LightmapAPIDLL* api, lmIPCInterface* endpoint)
    : os_(os), api_(api), endpoint_(endpoint) {}

lmIPCServer::~lmIPCServer() {
    replyEvent_.reset();
    for (auto*& i : interfaces_) {
        if (i) i->ReleaseReference();
        i = nullptr;
    }
}

LightmapInterface* lmIPCServer::Find(uint64_t handle) const {
    const int slot = handles_.Resolve(handle);
    return slot >= 0 ? interfaces_[slot] : nullptr;
}

// Marks the reply and wakes the client through its named event. The server
// touches the message no more after this.
bool lmIPCServer::Answer(uint8_t* shared, const uint8_t* copy) {
    const std::u16string name = GetResponseName(copy);
    __atomic_store_n(&shared[kResponseOffset + kResponseRepliedOffset], uint8_t(1), __ATOMIC_SEQ_CST);
    if (!replyEvent_ || name != replyName_) {
        replyEvent_ = std::make_unique<Pyx::WEvent>(false, false, endpoint_->GetManager()->ObjectName(name).c_str());
        replyName_ = name;
    }
    return replyEvent_->Set();
}

bool lmIPCServer::Handle(uint8_t* shared, const uint8_t* m, const Decoded& d) {
    Pyx::IPCPipe* pipe = endpoint_->GetIPCPipe();
    switch (d.id) {
    case kInitializeSharedMemory:
        haveBlocks_ = endpoint_->SetProcBlockOffset(GetU32(m, 16));
        return haveBlocks_;
    case kValidateMessageSize:
        for (uint32_t k = 0; k < kMessageCount; ++k) {
            const uint32_t theirs = GetU32(m, 16 + 4 * k);
            if (theirs != kMessageSizes[k]) {
                Log(u"lm IPC message " + Pyx::W(std::to_string(k)) + u" - size mismatch.  client " +
                    Pyx::W(std::to_string(theirs)) + u"  server " + Pyx::W(std::to_string(kMessageSizes[k])) + u".");
                return false;  // different layouts: this server cannot go on
            }
        }
        return true;
    case kCreateInterface: {
        if (!haveBlocks_) return false;
        uint8_t* block = endpoint_->AllocateProcessBlock();
        LightmapInterface* iface = nullptr;
        uint64_t handle = 0;
        uint32_t index = 0xFFFFFFFFu;  // failure marker: no block
        if (block) {
            index = GetU32(block, lmIPCInterface::kIndexOffset);
            iface = api_->CreateInterfaceIn(os_, static_cast<int32_t>(GetU32(m, kBodyOffset)), block);
            if (iface) {
                handle = handles_.Issue(index);
                interfaces_[index] = iface;
                PutU64(block, lmIPCInterface::kOwnerOffset, handle);
            } else {
                index = 0xFFFFFFFFu;
            }
        }
        PutU64(shared, kHandleOffset, handle);
        PutU32(shared, kReplyBlockIndex, index);
        return Answer(shared, m) || true;
    }
    case kDeleteInterface: {
        const int slot = handles_.Resolve(d.handle);
        if (slot >= 0) {
            interfaces_[slot]->ReleaseReference();
            interfaces_[slot] = nullptr;
            endpoint_->DeallocateProcessBlock(d.handle);
            handles_.Release(d.handle);
        }
        Answer(shared, m);
        return slot >= 0 || d.handle == 0;
    }
    case kGlobalShutdown:
        api_->GlobalShutdown();
        shutdownAsked_ = true;
        endpoint_->GetManager()->ServerShutdown();
        return true;
    default:
        break;
    }
    LightmapInterface* i = Find(d.handle);
    if (!i) return false;
    switch (d.id) {
    case kStartLightmapping: i->StartLightmapping(d.text1); break;
    case kCancelProcess: i->CancelProcess(); break;
    case kDestroy:
        i->DestroyProcess();
        Answer(shared, m);
        break;
    case kBeginObject: i->BeginObject(); break;
    case kEndObject: i->EndObject(); break;
    case kSetObjectUserContext:
        i->SetObjectUserContext(reinterpret_cast<void*>(uintptr_t(GetU32(m, 16))));
        break;
    case kSetObjectLightmapResolution: i->SetObjectLightmapResolution(GetF32(m, 16)); break;
    case kSetObjectTransformation: i->SetObjectTransformation(Vec(GetV3(m, 16)), Vec(GetV3(m, 28)), Vec(GetV3(m, 40))); break;
    case kBeginGroup: i->BeginGroup(); break;
    case kEndGroup: i->EndGroup(); break;
    case kSetGroupMaterial: i->SetGroupMaterial(GetI32(m, 16)); break;
    case kSetGroupUserContext: i->SetGroupUserContext(reinterpret_cast<void*>(uintptr_t(GetU32(m, 16)))); break;
    case kBeginPoly: i->BeginPoly(GetI32(m, 16)); break;
    case kEndPoly: i->EndPoly(); break;
    case kSetPolyVertex:
        i->SetPolyVertex(GetI32(m, 16), Vec(GetV3(m, 20)), Vec(GetV3(m, 32)), Pyx::Vector2{GetF32(m, 44), GetF32(m, 48)},
                         GetI32(m, 52));
        break;
    case kSetTexture: {
        Pyx::Bitmap bitmap;
        if (!bitmap.Create(int32_t(d.width), int32_t(d.height))) return false;
        if (!ReadFromPipe(pipe, bitmap.GetPtr(), d.pixelBytes)) break;  // the texture is dropped
        i->SetTexture(Pyx::AnsiString(d.text1), bitmap);
        break;
    }
    case kSetMaterial: {
        const int r = i->SetMaterial(Pyx::AnsiString(d.text1), Pyx::AnsiString(d.text2 ? d.text2 : ""),
                                     Vec(GetV3(m, 128)), Vec(GetV3(m, 140)), GetF32(m, 152), GetI32(m, 156));
        PutI32(shared, kReplyMaterial, r);
        Answer(shared, m);
        break;
    }
    case kAddSpotLight: {
        Pyx::Vector3 c = Vec(GetV3(m, 148));
        const int r = i->AddSpotLight(Vec(GetV3(m, 120)), Vec(GetV3(m, 132)), GetF32(m, 144), c, GetF32(m, 160),
                                      GetF32(m, 164), GetF32(m, 168), GetI32(m, 172));
        PutI32(shared, kReplySpot, r);
        Answer(shared, m);
        break;
    }
    case kAddOmniLight: {
        const int r = i->AddOmniLight(Vec(GetV3(m, 120)), Vec(GetV3(m, 132)), GetF32(m, 144), GetF32(m, 148),
                                      GetI32(m, 152));
        PutI32(shared, kReplyOmni, r);
        Answer(shared, m);
        break;
    }
    case kAddSurfaceLight: {
        std::vector<Pyx::Vector3> points(d.points);
        for (uint32_t k = 0; k < d.points; ++k) points[k] = Vec(GetV3(m, kSurfacePointsOffset + 12 * k));
        const int r = i->AddSurfaceLight(points.data(), d.points, Vec(GetV3(m, 124)), Vec(GetV3(m, 136)),
                                         GetF32(m, 152), GetF32(m, 156), GetF32(m, 160));
        PutI32(shared, kReplySurface, r);
        Answer(shared, m);
        break;
    }
    case kGetOutputLightMapTextures: {
        Pyx::Array<Pyx::Bitmap> maps;
        i->GetOutputLightMapTextures(maps);
        const uint32_t count = uint32_t(maps.GetCount());
        PutU32(shared, kReplyLightmapCount, count);
        Answer(shared, m);
        for (uint32_t k = 0; k < count; ++k) {
            const Pyx::Bitmap& b = maps[k];
            uint8_t size[8];
            const uint32_t w = b.GetPtr() ? uint32_t(b.GetWidth()) : 0, h = b.GetPtr() ? uint32_t(b.GetHeight()) : 0;
            PutU32(size, 0, w);
            PutU32(size, 4, h);
            if (!pipe->Write(size, 8) || (w && h && !pipe->Write(b.GetPtr(), w * h * 4))) {
                Log(u"Failed to transfer texture info data to client.");
                break;
            }
        }
        break;
    }
    case kGetOutputGeometry: {
        Pyx::Array<lmOutputObject> objects;
        Pyx::Array<lmOutputGroup> groups;
        Pyx::Array<lmOutputPoly> polys;
        Pyx::Array<lmOutputLightmap> lightmaps;
        i->GetOutputGeometry(objects, groups, polys, lightmaps);
        PutU32(shared, kReplyGeometryCounts, uint32_t(objects.GetCount()));
        PutU32(shared, kReplyGeometryCounts + 4, uint32_t(groups.GetCount()));
        PutU32(shared, kReplyGeometryCounts + 8, uint32_t(polys.GetCount()));
        PutU32(shared, kReplyGeometryCounts + 12, uint32_t(lightmaps.GetCount()));
        Answer(shared, m);
        struct Part {
            const void* data;
            std::size_t bytes;
            const char16_t* failure;
        } parts[] = {
            {objects.GetCount() ? &objects[0] : nullptr, objects.GetCount() * sizeof(lmOutputObject),
             u"Failed to transfer object info data to client."},
            {groups.GetCount() ? &groups[0] : nullptr, groups.GetCount() * sizeof(lmOutputGroup),
             u"Failed to transfer group info data to client."},
            {polys.GetCount() ? &polys[0] : nullptr, polys.GetCount() * sizeof(lmOutputPoly),
             u"Failed to transfer poly info data to client."},
            {lightmaps.GetCount() ? &lightmaps[0] : nullptr, lightmaps.GetCount() * sizeof(lmOutputLightmap),
             u"Failed to transfer lightmap data to client."},
        };
        for (const Part& p : parts) {
            if (p.bytes == 0) continue;
            if (!pipe->Write(p.data, uint32_t(p.bytes))) {
                Log(p.failure);
                break;
            }
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

bool ReadFromPipe(Pyx::IPCPipe* pipe, void* buffer, uint32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        uint32_t got = 0;
        if (!pipe->Read(p, count, &got) || got == 0 || got > count) {
            Log(u"ReadFromPipe: Pipe failed while transferring data.");
            return false;
        }
        p += got;
        count -= got;
    }
    return true;
}

}  // namespace lmif
