// The 27 message records of the lightmap connection, one class each, bound to
// their ids by lmIPCCommandTemplate. A record's constructor fills the message
// through its encoder in lmIPCProtocol.h; `sizeof` is the fixed size, and a
// record with a text or point tail is made with the tail's bytes as `extra`
// (`new (endpoint, Msg::Extra(...)) Msg(...)`). Blocking records hold the
// blocked response at 16 and give it with Response(); their reply fields are
// read with the accessors after the server answered.
//
// Exec is the server's action for a record (run on the checked private copy;
// replies go into `shared`). Handles are resolved through the server's table;
// a handle it does not know makes Exec fail and the connection close.
#pragma once

#include <cstdint>
#include <cstring>

#include "Lumen/Lumenbridge/lmIPCCommand.h"

namespace lmif {

using ExecArgs = const ipc::Decoded;

// ---- shapes shared by several messages ----

// No fields of its own (16 bytes).
template <uint32_t Id, class Msg>
class lmIPCPlainMsg : public lmIPCCommandTemplate<Id, Msg> {
public:
    explicit lmIPCPlainMsg(uint64_t handle) : lmIPCCommandTemplate<Id, Msg>(handle) {
        ipc::EncodePlain(this->Bytes(), Id, handle);
    }
};

// One 32-bit argument at 16 (24 bytes).
template <uint32_t Id, class Msg, class T>
class lmIPCWordMsg : public lmIPCCommandTemplate<Id, Msg> {
public:
    lmIPCWordMsg(uint64_t handle, T value) : lmIPCCommandTemplate<Id, Msg>(handle) {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        ipc::EncodeWord(this->Bytes(), Id, handle, word);
    }
    T Value() const {
        const uint32_t word = ipc::layout::Word::Value::Get(this->Bytes());
        T value;
        std::memcpy(&value, &word, 4);
        return value;
    }

private:
    static_assert(sizeof(T) == 4);
    uint8_t body_[ipc::layout::Word::kSize - ipc::kHeaderBytes]{};
};

// Fields after the blocked response (none for some blocking messages).
template <uint32_t N>
struct lmIPCBody {
    uint8_t bytes[N]{};
};
template <>
struct lmIPCBody<0> {};

// A blocking message of `Size` bytes: the blocked response at 16, then its fields.
template <uint32_t Id, class Msg, uint32_t Size>
class lmIPCBlockingMsg : public lmIPCCommandTemplate<Id, Msg> {
public:
    lmIPCBlockingMsg(uint64_t handle, uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCCommandTemplate<Id, Msg>(handle), response_(processId, endpoint) {}
    lmIPCBlockedResponse& Response() { return response_; }
    const lmIPCBlockedResponse& Response() const { return response_; }

private:
    lmIPCBlockedResponse response_;
    [[no_unique_address]] lmIPCBody<Size - ipc::kBodyOffset> body_;
};

// A blocking message whose only field before the reply is the handle.
template <uint32_t Id, class Msg, uint32_t Size = ipc::layout::BlockingPlain::kSize>
class lmIPCBlockingPlainMsg : public lmIPCBlockingMsg<Id, Msg, Size> {
public:
    lmIPCBlockingPlainMsg(uint64_t handle, uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCBlockingMsg<Id, Msg, Size>(handle, processId, endpoint) {
        ipc::EncodePlain(this->Bytes(), Id, handle);
    }
};

#define LMIPC_EXEC bool Exec(lmIPCServer& server, uint8_t* shared, ExecArgs& d) const

// ---- the messages, by id ----

class InitializeSharedMemoryMsg : public lmIPCCommandTemplate<ipc::kInitializeSharedMemory, InitializeSharedMemoryMsg> {
public:
    explicit InitializeSharedMemoryMsg(uint32_t blocksOffset) : lmIPCCommandTemplate(0) {
        ipc::EncodeInitializeSharedMemory(Bytes(), blocksOffset);
    }
    uint32_t GetOffset() const { return ipc::layout::InitializeSharedMemory::BlocksOffset::Get(Bytes()); }
    LMIPC_EXEC;

private:
    uint8_t body_[ipc::layout::InitializeSharedMemory::kSize - ipc::kHeaderBytes]{};
};

class ValidateMessageSizeMsg : public lmIPCCommandTemplate<ipc::kValidateMessageSize, ValidateMessageSizeMsg> {
public:
    explicit ValidateMessageSizeMsg(const uint32_t* sizes) : lmIPCCommandTemplate(0) {
        ipc::EncodeValidateMessageSize(Bytes(), sizes);
    }
    uint32_t GetSize(uint32_t id) const { return ipc::GetU32(Bytes(), ipc::layout::ValidateMessageSize::kSizes + 4 * id); }
    LMIPC_EXEC;

private:
    uint8_t body_[ipc::layout::ValidateMessageSize::kSize - ipc::kHeaderBytes]{};
};

class CreateInterfaceMsg : public lmIPCBlockingMsg<ipc::kCreateInterface, CreateInterfaceMsg, ipc::layout::CreateInterface::kSize> {
public:
    CreateInterfaceMsg(uint32_t initValue, uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCBlockingMsg(0, processId, endpoint) {
        ipc::EncodeCreateInterface(Bytes(), initValue);
    }
    uint32_t GetInitValue() const { return ipc::layout::CreateInterface::InitValue::Get(Bytes()); }
    // Reply: the new handle (in the header) and its process block (~0: none free).
    uint32_t GetBlockIndex() const { return ipc::layout::CreateInterface::ReplyBlockIndex::Get(Bytes()); }
    LMIPC_EXEC;
};

class DeleteInterfaceMsg : public lmIPCBlockingPlainMsg<ipc::kDeleteInterface, DeleteInterfaceMsg> {
public:
    using lmIPCBlockingPlainMsg::lmIPCBlockingPlainMsg;
    LMIPC_EXEC;
};

class GlobalShutdownMsg : public lmIPCPlainMsg<ipc::kGlobalShutdown, GlobalShutdownMsg> {
public:
    GlobalShutdownMsg() : lmIPCPlainMsg(0) {}
    LMIPC_EXEC;
};

class StartLightmappingMsg : public lmIPCCommandTemplate<ipc::kStartLightmapping, StartLightmappingMsg> {
public:
    // `nameBytes` counts the name's zero; the tail holds (nameBytes & ~3) + 4 bytes.
    StartLightmappingMsg(uint64_t handle, const char* name, uint32_t nameBytes) : lmIPCCommandTemplate(handle) {
        ipc::EncodeStartLightmapping(Bytes(), handle, name, nameBytes);
    }
    static uint32_t Extra(uint32_t nameBytes) {
        return ipc::StartLightmappingSize(nameBytes) - ipc::layout::StartLightmapping::kSize;
    }
    LMIPC_EXEC;
};

class CancelProcessMsg : public lmIPCPlainMsg<ipc::kCancelProcess, CancelProcessMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

class DestroyMsg : public lmIPCBlockingPlainMsg<ipc::kDestroy, DestroyMsg> {
public:
    using lmIPCBlockingPlainMsg::lmIPCBlockingPlainMsg;
    LMIPC_EXEC;
};

class BeginObjectMsg : public lmIPCPlainMsg<ipc::kBeginObject, BeginObjectMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

class EndObjectMsg : public lmIPCPlainMsg<ipc::kEndObject, EndObjectMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

// The caller's context crosses as a 32-bit id from the client's table.
class SetObjectUserContextMsg : public lmIPCWordMsg<ipc::kSetObjectUserContext, SetObjectUserContextMsg, uint32_t> {
public:
    using lmIPCWordMsg::lmIPCWordMsg;
    LMIPC_EXEC;
};

class SetObjectLightmapResolutionMsg
    : public lmIPCWordMsg<ipc::kSetObjectLightmapResolution, SetObjectLightmapResolutionMsg, float> {
public:
    using lmIPCWordMsg::lmIPCWordMsg;
    LMIPC_EXEC;
};

class SetObjectTransformationMsg
    : public lmIPCCommandTemplate<ipc::kSetObjectTransformation, SetObjectTransformationMsg> {
public:
    SetObjectTransformationMsg(uint64_t handle, ipc::V3 translation, ipc::V3 rotation, ipc::V3 scale)
        : lmIPCCommandTemplate(handle) {
        ipc::EncodeTransformation(Bytes(), handle, translation, rotation, scale);
    }
    LMIPC_EXEC;

private:
    uint8_t body_[ipc::layout::SetObjectTransformation::kSize - ipc::kHeaderBytes]{};
};

class BeginGroupMsg : public lmIPCPlainMsg<ipc::kBeginGroup, BeginGroupMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

class EndGroupMsg : public lmIPCPlainMsg<ipc::kEndGroup, EndGroupMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

class SetGroupMaterialMsg : public lmIPCWordMsg<ipc::kSetGroupMaterial, SetGroupMaterialMsg, int32_t> {
public:
    using lmIPCWordMsg::lmIPCWordMsg;
    LMIPC_EXEC;
};

class SetGroupUserContextMsg : public lmIPCWordMsg<ipc::kSetGroupUserContext, SetGroupUserContextMsg, uint32_t> {
public:
    using lmIPCWordMsg::lmIPCWordMsg;
    LMIPC_EXEC;
};

class BeginPolyMsg : public lmIPCWordMsg<ipc::kBeginPoly, BeginPolyMsg, int32_t> {
public:
    using lmIPCWordMsg::lmIPCWordMsg;
    LMIPC_EXEC;
};

class EndPolyMsg : public lmIPCPlainMsg<ipc::kEndPoly, EndPolyMsg> {
public:
    using lmIPCPlainMsg::lmIPCPlainMsg;
    LMIPC_EXEC;
};

class SetPolyVertexMsg : public lmIPCCommandTemplate<ipc::kSetPolyVertex, SetPolyVertexMsg> {
public:
    SetPolyVertexMsg(uint64_t handle, int32_t index, ipc::V3 position, ipc::V3 normal, ipc::V2 uv, int32_t flags)
        : lmIPCCommandTemplate(handle) {
        ipc::EncodePolyVertex(Bytes(), handle, index, position, normal, uv, flags);
    }
    LMIPC_EXEC;

private:
    uint8_t body_[ipc::layout::SetPolyVertex::kSize - ipc::kHeaderBytes]{};
};

// The pixels follow on the pipe, right after the message is queued.
class SetTextureMsg : public lmIPCCommandTemplate<ipc::kSetTexture, SetTextureMsg> {
public:
    SetTextureMsg(uint64_t handle, const char* name, uint32_t nameBytes, uint32_t width, uint32_t height)
        : lmIPCCommandTemplate(handle) {
        ipc::EncodeSetTexture(Bytes(), handle, name, nameBytes, width, height);
    }
    static uint32_t Extra(uint32_t nameBytes) { return ipc::SetTextureSize(nameBytes) - ipc::layout::SetTexture::kSize; }
    LMIPC_EXEC;

private:
    uint8_t body_[ipc::layout::SetTexture::kSize - ipc::kHeaderBytes]{};
};

class SetMaterialMsg : public lmIPCBlockingMsg<ipc::kSetMaterial, SetMaterialMsg, ipc::layout::SetMaterial::kSize> {
public:
    // textureBytes is 0 when the texture name is empty; its offset is then 0.
    SetMaterialMsg(uint64_t handle, const char* name, uint32_t nameBytes, const char* texture, uint32_t textureBytes,
                   ipc::V3 diffuse, ipc::V3 emissive, float strength, int32_t flags, uint32_t processId,
                   lmIPCInterface& endpoint)
        : lmIPCBlockingMsg(handle, processId, endpoint) {
        ipc::EncodeSetMaterial(Bytes(), handle, name, nameBytes, texture, textureBytes, diffuse, emissive, strength,
                               flags);
    }
    static uint32_t Extra(uint32_t nameBytes, uint32_t textureBytes) {
        return ipc::SetMaterialSize(nameBytes, textureBytes) - ipc::layout::SetMaterial::kSize;
    }
    int32_t GetResult() const { return ipc::layout::SetMaterial::ReplyResult::Get(Bytes()); }
    LMIPC_EXEC;
};

class AddSpotLightMsg : public lmIPCBlockingMsg<ipc::kAddSpotLight, AddSpotLightMsg, ipc::layout::AddSpotLight::kSize> {
public:
    AddSpotLightMsg(uint64_t handle, ipc::V3 position, ipc::V3 direction, float range, ipc::V3 colour, float intensity,
                    float inner, float outer, int32_t flags, uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCBlockingMsg(handle, processId, endpoint) {
        ipc::EncodeSpotLight(Bytes(), handle, position, direction, range, colour, intensity, inner, outer, flags);
    }
    int32_t GetResult() const { return ipc::layout::AddSpotLight::ReplyResult::Get(Bytes()); }
    LMIPC_EXEC;
};

class AddOmniLightMsg : public lmIPCBlockingMsg<ipc::kAddOmniLight, AddOmniLightMsg, ipc::layout::AddOmniLight::kSize> {
public:
    AddOmniLightMsg(uint64_t handle, ipc::V3 position, ipc::V3 colour, float range, float intensity, int32_t flags,
                    uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCBlockingMsg(handle, processId, endpoint) {
        ipc::EncodeOmniLight(Bytes(), handle, position, colour, range, intensity, flags);
    }
    int32_t GetResult() const { return ipc::layout::AddOmniLight::ReplyResult::Get(Bytes()); }
    LMIPC_EXEC;
};

class AddSurfaceLightMsg
    : public lmIPCBlockingMsg<ipc::kAddSurfaceLight, AddSurfaceLightMsg, ipc::layout::AddSurfaceLight::kSize> {
public:
    AddSurfaceLightMsg(uint64_t handle, const ipc::V3* points, uint32_t count, ipc::V3 normal, ipc::V3 colour,
                       float intensity, float range, float falloff, uint32_t processId, lmIPCInterface& endpoint)
        : lmIPCBlockingMsg(handle, processId, endpoint) {
        ipc::EncodeSurfaceLight(Bytes(), handle, points, count, normal, colour, intensity, range, falloff);
    }
    static uint32_t Extra(uint32_t points) {
        return ipc::AddSurfaceLightSize(points) - ipc::layout::AddSurfaceLight::kSize;
    }
    int32_t GetResult() const { return ipc::layout::AddSurfaceLight::ReplyResult::Get(Bytes()); }
    LMIPC_EXEC;
};

// Reply: the number of lightmaps; they follow on the pipe.
class GetOutputLightMapTexturesMsg
    : public lmIPCBlockingPlainMsg<ipc::kGetOutputLightMapTextures, GetOutputLightMapTexturesMsg,
                                   ipc::layout::GetOutputLightMapTextures::kSize> {
public:
    using lmIPCBlockingPlainMsg::lmIPCBlockingPlainMsg;
    uint32_t GetCount() const { return ipc::layout::GetOutputLightMapTextures::ReplyCount::Get(Bytes()); }
    LMIPC_EXEC;
};

// Reply: the numbers of objects, groups, polygons and lightmaps; the arrays
// follow on the pipe.
class GetOutputGeometryMsg
    : public lmIPCBlockingPlainMsg<ipc::kGetOutputGeometry, GetOutputGeometryMsg, ipc::layout::GetOutputGeometry::kSize> {
public:
    using lmIPCBlockingPlainMsg::lmIPCBlockingPlainMsg;
    uint32_t GetCount(int which) const {
        return ipc::GetU32(Bytes(), ipc::layout::GetOutputGeometry::kReplyCounts + 4 * which);
    }
    LMIPC_EXEC;
};

#undef LMIPC_EXEC

// Registers every message with its fixed size (done once when the library loads).
void RegisterAllMessages();

}  // namespace lmif
