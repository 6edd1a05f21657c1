/*
 * Runs each client message on the server against the baker. An Exec reads its fields from the
 * checked private copy of the message, looks up the interface by handle, makes the baker call and,
 * for a blocking message, writes the reply into the shared record before answering. Returning
 * false closes the connection, so a baker call that fails is reported in the reply and the handler
 * still returns true. Bulk data such as pixels and geometry travels on the pipe beside the
 * message, and both sides have to agree on its exact byte count. Messages 0 and 1 set up the
 * process blocks and compare layouts before an interface is created.
 */
#include "Lumen/Lumenbridge/lmIPCMessages.h"

#include <string>
#include <utility>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

using namespace ipc;

namespace {

void Log(const std::u16string& text) { Pyx::Log::GetClient(u"lmIPCCommands")->OutputString(1, text.c_str()); }
Pyx::Vector3 Vec(V3 v) { return Pyx::Vector3{v.x, v.y, v.z}; }
// A vector field of a message.
template <class F>
Pyx::Vector3 Vec(const uint8_t* m) {
    return Vec(F::Get(m));
}

// A caller's context id as the baker sees it: a number, never an address of ours.
void* Context(uint32_t id) { return reinterpret_cast<void*>(uintptr_t(id)); }

// The interface a message is for; null (the connection closes) for an unknown handle.
LightmapInterface* Target(const lmIPCServer& server, ExecArgs& d) { return lmIPCCommand::GetLMInterface(server, d.handle); }

// Calls `call` with the message's interface; false for an unknown handle.
template <class Call>
bool On(const lmIPCServer& server, ExecArgs& d, Call call) {
    LightmapInterface* i = Target(server, d);
    // The result tells only whether the handle was known. What the baker made of the call is not
    // reported, because the messages that use this helper carry no answer.
    if (i) call(*i);
    return i != nullptr;
}

// The bytes that follow an answer on the pipe, in pieces.
using PipePieces = std::vector<std::pair<const void*, std::size_t>>;

// Answers a request whose answer the client follows with `pieces` read from the pipe. A
// transfer that fits the pipe's buffer goes in one write before the answer, so the client
// finds it all there and reads without sleeping; a larger one is answered first, since its
// writes end only while the client reads. False when a write failed.
bool AnswerWithPieces(lmIPCServer& server, uint8_t* shared, const lmIPCCommand& checked, const PipePieces& pieces) {
    // The limit is 32768 bytes. One 64 x 64 lightmap is 8 + 16384 = 16392 bytes and is written
    // before the answer; one of 128 x 64 is 8 + 32768 = 32776 bytes and is answered first.
    constexpr std::size_t kWriteBeforeAnswer = 32u << 10;
    Pyx::IPCPipe* pipe = server.GetEndpoint()->GetIPCPipe();
    std::size_t total = 0;
    for (const auto& [data, bytes] : pieces) total += bytes;
    if (total <= kWriteBeforeAnswer) {
        // The pieces are joined so that the whole transfer is a single write. With nothing to
        // send, the write is skipped and counts as a success.
        std::string joined;
        joined.reserve(total);
        for (const auto& [data, bytes] : pieces) joined.append(static_cast<const char*>(data), bytes);
        const bool written = joined.empty() || pipe->Write(joined.data(), uint32_t(joined.size()));
        // The answer is sent even when the write failed, since the client is blocked on it. The
        // caller must have put its reply fields in the shared record by now: once answered, the
        // client may read and delete that record.
        server.Answer(shared, checked);
        return written;
    }
    server.Answer(shared, checked);
    // The pieces are pointers, not copies, so the caller's arrays must stay alive and unmoved
    // until this loop ends.
    for (const auto& [data, bytes] : pieces)
        if (bytes && !pipe->Write(data, uint32_t(bytes))) return false;
    return true;
}

}  // namespace

bool InitializeSharedMemoryMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs&) const {
    // The offset comes from the client, and SetProcBlockOffset refuses one whose array does not
    // lie in the region. The outcome is remembered because CreateInterfaceMsg may run only with
    // blocks in place.
    server.SetHaveBlocks(server.GetEndpoint()->SetProcBlockOffset(GetOffset()));
    return server.HaveBlocks();
}

// Compares the client's size table with this server's, entry by entry, and stops at the first
// difference, so the log names only that one. Equal sizes do not prove equal layouts: two fields
// of the same size that swapped places would pass.
bool ValidateMessageSizeMsg::Exec(lmIPCServer&, uint8_t*, ExecArgs&) const {
    for (uint32_t k = 0; k < kMessageCount; ++k) {
        if (GetSize(k) != messageSizes[k]) {
            Log(u"lm IPC message " + Pyx::W(std::to_string(k)) + u" - size mismatch.  client " +
                Pyx::W(std::to_string(GetSize(k))) + u"  server " + Pyx::W(std::to_string(messageSizes[k])) + u".");
            return false;  // different layouts: this server cannot go on
        }
    }
    return true;
}

// Creates a baker interface whose process state lives in a shared block, so that the client can
// read progress there without a message. Failure to get a block or a handle does not close the
// connection: the client is answered with handle 0 and index 0xFFFFFFFF.
bool CreateInterfaceMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs&) const {
    if (!server.HaveBlocks()) return false;
    uint8_t* block = server.GetEndpoint()->AllocateProcessBlock();
    uint64_t handle = 0;
    uint32_t index = 0xFFFFFFFFu;  // failure marker: no free block
    if (block) {
        const uint32_t slot = GetU32(block, lmIPCInterface::kIndexOffset);
        LightmapInterface* iface =
            server.GetAPI()->CreateInterfaceIn(server.GetOS(), static_cast<int32_t>(GetInitValue()), block);
        handle = server.Adopt(slot, iface);
        if (handle) {
            index = slot;
            // The owner handle is written only after Adopt has given one; DeleteInterfaceMsg later
            // frees the block by this same handle.
            PutU64(block, lmIPCInterface::kOwnerOffset, handle);
        } else if (iface) {
            // Adopt gave no handle, so the reference from CreateInterfaceIn is still held here and
            // has to be released.
            iface->ReleaseReference();
        }
    }
    // The new handle goes back in the handle field of the request's own header.
    PutU64(shared, kHandleOffset, handle);
    layout::CreateInterface::ReplyBlockIndex::Put(shared, index);
    server.Answer(shared, *this);
    return true;
}

bool DeleteInterfaceMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    // The handle is dropped before its block is freed, because the interface was created in that
    // block and the next create may take it.
    const bool known = server.Drop(d.handle);
    if (known) server.GetEndpoint()->DeallocateProcessBlock(d.handle);
    server.Answer(shared, *this);
    // The answer has gone out in either case, so the client does not wait in vain. Handle 0, which
    // a failed create returns, is tolerated; another unknown handle closes the connection.
    return known || d.handle == 0;
}

bool GlobalShutdownMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs&) const {
    server.GetAPI()->GlobalShutdown();
    server.SetShutdownAsked();
    // This comes last: it sets the state to shut down and wakes RunServer, and by then the baker
    // has finished and the flag is set.
    server.GetEndpoint()->GetManager()->ServerShutdown();
    return true;
}

bool StartLightmappingMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    // Nobody waits for this message; the client follows the bake through the process block.
    return On(server, d, [&](LightmapInterface& i) { i.StartLightmapping(d.text1); });
}

bool CancelProcessMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.CancelProcess(); });
}

bool DestroyMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    i->DestroyProcess();
    // Answered only after DestroyProcess has returned, so a client that gets the answer knows that
    // the call is over.
    server.Answer(shared, *this);
    return true;
}

bool BeginObjectMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    // The object, group and polygon calls depend on their order. They need no answers because the
    // server takes messages one at a time from the queue.
    return On(server, d, [&](LightmapInterface& i) { i.BeginObject(); });
}

bool EndObjectMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.EndObject(); });
}

bool SetObjectUserContextMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.SetObjectUserContext(Context(Value())); });
}

bool SetObjectLightmapResolutionMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.SetObjectLightmapResolution(Value()); });
}

bool SetObjectTransformationMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::SetObjectTransformation;
    // Fields are read from the checked copy and not from the shared record, which the client could
    // still change after the check.
    const uint8_t* m = Bytes();
    i->SetObjectTransformation(Vec<L::Translation>(m), Vec<L::Rotation>(m), Vec<L::Scale>(m));
    return true;
}

bool BeginGroupMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.BeginGroup(); });
}

bool EndGroupMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.EndGroup(); });
}

bool SetGroupMaterialMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.SetGroupMaterial(Value()); });
}

bool SetGroupUserContextMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.SetGroupUserContext(Context(Value())); });
}

bool BeginPolyMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.BeginPoly(Value()); });
}

bool EndPolyMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    return On(server, d, [&](LightmapInterface& i) { i.EndPoly(); });
}

bool SetPolyVertexMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::SetPolyVertex;
    const uint8_t* m = Bytes();
    const V2 uv = L::Uv::Get(m);
    i->SetPolyVertex(L::Index::Get(m), Vec<L::Position>(m), Vec<L::Normal>(m), Pyx::Vector2{uv.x, uv.y},
                     L::Flags::Get(m));
    return true;
}

bool SetTextureMsg::Exec(lmIPCServer& server, uint8_t*, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    Pyx::Bitmap bitmap;
    // The pixels are already on their way through the pipe. Returning without reading them would
    // let the next transfer take them for its own, so the connection has to close here.
    if (!bitmap.Create(int32_t(d.width), int32_t(d.height))) return false;
    // A failed read drops the texture; the command loop then sees the pipe failed.
    if (ReadFromPipe(server.GetEndpoint()->GetIPCPipe(), bitmap.GetPtr(), d.pixelBytes))
        i->SetTexture(Pyx::AnsiString(d.text1), bitmap);
    return true;
}

bool SetMaterialMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::SetMaterial;
    const uint8_t* m = Bytes();
    // The second text is optional and decodes to null when absent; the baker then gets an empty
    // string.
    const int r = i->SetMaterial(Pyx::AnsiString(d.text1), Pyx::AnsiString(d.text2 ? d.text2 : ""), Vec<L::Diffuse>(m),
                                 Vec<L::Emissive>(m), L::Strength::Get(m), L::Flags::Get(m));
    L::ReplyResult::Put(shared, r);
    server.Answer(shared, *this);
    return true;
}

bool AddSpotLightMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::AddSpotLight;
    const uint8_t* m = Bytes();
    Pyx::Vector3 colour = Vec<L::Colour>(m);
    // Argument order differs between the light calls: here range comes before colour, for an omni
    // light colour comes before range, and a surface light takes intensity before range. Swapped
    // floats would still compile.
    const int r = i->AddSpotLight(Vec<L::Position>(m), Vec<L::Direction>(m), L::Range::Get(m), colour,
                                  L::Intensity::Get(m), L::Inner::Get(m), L::Outer::Get(m), L::Flags::Get(m));
    L::ReplyResult::Put(shared, r);
    server.Answer(shared, *this);
    return true;
}

bool AddOmniLightMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::AddOmniLight;
    const uint8_t* m = Bytes();
    const int r = i->AddOmniLight(Vec<L::Position>(m), Vec<L::Colour>(m), L::Range::Get(m), L::Intensity::Get(m),
                                  L::Flags::Get(m));
    L::ReplyResult::Put(shared, r);
    server.Answer(shared, *this);
    return true;
}

bool AddSurfaceLightMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    using L = layout::AddSurfaceLight;
    const uint8_t* m = Bytes();
    std::vector<Pyx::Vector3> points(d.points);
    // Points are packed 12 bytes apart, three floats each, so the third (k = 2) starts at kPoints
    // + 24. The count comes from decoding and must keep the last point inside the message.
    for (uint32_t k = 0; k < d.points; ++k) points[k] = Vec(GetV3(m, L::kPoints + 12 * k));
    const int r = i->AddSurfaceLight(points.data(), d.points, Vec<L::Normal>(m), Vec<L::Colour>(m),
                                     L::Intensity::Get(m), L::Range::Get(m), L::Falloff::Get(m));
    L::ReplyResult::Put(shared, r);
    server.Answer(shared, *this);
    return true;
}

bool GetOutputLightMapTexturesMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    Pyx::Array<Pyx::Bitmap> maps;
    i->GetOutputLightMapTextures(maps);
    const uint32_t count = uint32_t(maps.GetCount());
    // Stored before AnswerWithPieces, which sends the answer; the client needs the count to know
    // how many size pairs to read.
    layout::GetOutputLightMapTextures::ReplyCount::Put(shared, count);
    // Each lightmap's size and (when not empty) its pixels.
    std::vector<uint8_t> sizes(std::size_t(count) * 8);
    PipePieces pieces;
    for (uint32_t k = 0; k < count; ++k) {
        const Pyx::Bitmap& b = maps[k];
        // A bitmap without pixels is sent as 0 x 0, so the client gets its 8 size bytes and reads
        // no pixels for it. The list keeps its length and order.
        const uint32_t w = b.GetPtr() ? uint32_t(b.GetWidth()) : 0, h = b.GetPtr() ? uint32_t(b.GetHeight()) : 0;
        PutU32(&sizes[k * 8], 0, w);
        PutU32(&sizes[k * 8], 4, h);
        // This points into the sizes vector, which was given its full length beforehand; growing
        // it in the loop could move the bytes and leave earlier pieces dangling.
        pieces.emplace_back(&sizes[k * 8], 8);
        if (w && h) pieces.emplace_back(b.GetPtr(), std::size_t(w) * h * 4);
    }
    // The client has been answered by the time this returns, so a failed write can no longer be
    // put in the reply and is only logged.
    if (!AnswerWithPieces(server, shared, *this, pieces)) Log(u"Failed to transfer texture info data to client.");
    return true;
}

bool GetOutputGeometryMsg::Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const {
    LightmapInterface* i = Target(server, d);
    if (!i) return false;
    Pyx::Array<lmOutputObject> objects;
    Pyx::Array<lmOutputGroup> groups;
    Pyx::Array<lmOutputPoly> polys;
    Pyx::Array<lmOutputLightmap> lightmaps;
    i->GetOutputGeometry(objects, groups, polys, lightmaps);
    // Four counts, 4 bytes apart, in the order in which the arrays follow on the pipe. The client
    // works out each array's byte length from them.
    constexpr uint32_t kCounts = layout::GetOutputGeometry::kReplyCounts;
    PutU32(shared, kCounts, uint32_t(objects.GetCount()));
    PutU32(shared, kCounts + 4, uint32_t(groups.GetCount()));
    PutU32(shared, kCounts + 8, uint32_t(polys.GetCount()));
    PutU32(shared, kCounts + 12, uint32_t(lightmaps.GetCount()));
    // The four arrays in this order; an empty array is not written, the next follows at once.
    PipePieces pieces;
    auto add = [&pieces](const auto& array) {
        // The structures are sent as raw memory, so client and server must be built with the same
        // lmOutput layouts; the size table of message 1 covers only message records.
        if (array.GetCount()) pieces.emplace_back(&array[0], array.GetCount() * sizeof(array[0]));
    };
    add(objects);
    add(groups);
    add(polys);
    add(lightmaps);
    if (!AnswerWithPieces(server, shared, *this, pieces)) Log(u"Failed to transfer geometry data to client.");
    return true;
}

// ---- registration ----

#define LMIPC_SIZE(Msg)                                                                                       \
    static_assert(sizeof(Msg) == kMessageSizes[Msg::kId], #Msg " is not laid out as its message");           \
    Msg::Register(kMessageSizes[Msg::kId])

// Registers each message class with its wire size. The macro also stops the build when a class and
// its table entry differ in size, for instance after a data member is added. A new message needs
// its own line here to get a handler.
void RegisterAllMessages() {
    LMIPC_SIZE(InitializeSharedMemoryMsg);
    LMIPC_SIZE(ValidateMessageSizeMsg);
    LMIPC_SIZE(CreateInterfaceMsg);
    LMIPC_SIZE(DeleteInterfaceMsg);
    LMIPC_SIZE(GlobalShutdownMsg);
    LMIPC_SIZE(StartLightmappingMsg);
    LMIPC_SIZE(CancelProcessMsg);
    LMIPC_SIZE(DestroyMsg);
    LMIPC_SIZE(BeginObjectMsg);
    LMIPC_SIZE(EndObjectMsg);
    LMIPC_SIZE(SetObjectUserContextMsg);
    LMIPC_SIZE(SetObjectLightmapResolutionMsg);
    LMIPC_SIZE(SetObjectTransformationMsg);
    LMIPC_SIZE(BeginGroupMsg);
    LMIPC_SIZE(EndGroupMsg);
    LMIPC_SIZE(SetGroupMaterialMsg);
    LMIPC_SIZE(SetGroupUserContextMsg);
    LMIPC_SIZE(BeginPolyMsg);
    LMIPC_SIZE(EndPolyMsg);
    LMIPC_SIZE(SetPolyVertexMsg);
    LMIPC_SIZE(SetTextureMsg);
    LMIPC_SIZE(SetMaterialMsg);
    LMIPC_SIZE(AddSpotLightMsg);
    LMIPC_SIZE(AddOmniLightMsg);
    LMIPC_SIZE(AddSurfaceLightMsg);
    LMIPC_SIZE(GetOutputLightMapTexturesMsg);
    LMIPC_SIZE(GetOutputGeometryMsg);
}

#undef LMIPC_SIZE

namespace {
// Every message is registered when the library loads.
[[maybe_unused]] const bool g_registered = (RegisterAllMessages(), true);
}  // namespace

}  // namespace lmif
