// The message records: every one of the 27 laid out byte for byte as its
// message (made by its own constructor), registered under its id with its
// size; the blocked response's name, token and replied flag; and where records
// are stored (the current queue, and back to the queue that holds them).
#include <gtest/gtest.h>

#include <chrono>

#include <functional>
#include <memory>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCCommand.h"
#include "Lumen/Lumenbridge/lmIPCLayout_testing.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCMessages.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "testing/ScopedFolders.h"

namespace {

using namespace lmif;
using namespace lmif::ipc;
using lmtest::Bits;
using lmtest::ExpectFields;
using lmtest::Field;

// The two halves differ, so the rows can check them apart: the low half, 5, is read at offset 8
// and the high half, 3, at offset 12.
constexpr uint64_t kHandle = 0x0000000300000005ull;
constexpr uint32_t kPid = 0x1234;

// One row of the layout table: a constructor call and the 32-bit values expected at given byte
// offsets of the message it leaves behind.
struct Layout {
    const char* name;
    uint32_t id;
    // A text tail grows in steps of 4 and takes the next step even when the count is a multiple of
    // 4: with 16 fixed bytes, 3 text bytes give 16 + 4 = 20 and 4 give 16 + 8 = 24.
    uint32_t size;  // with the tail
    // The endpoint is needed by the blocking records, whose constructors have it name their reply;
    // the other rows ignore it.
    std::function<void(uint8_t*, lmIPCInterface&)> make;
    std::vector<Field> fields;
};

// Gives each test its own client connection. No server runs here, so a test that needs an answer
// plays the server's part itself.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_unique<lmIPCManager>(&os, false, lmIPCManager::NewConnectionName());
        // A fatal failure here keeps the test body from running, so the tests use the connection
        // without checking it again.
        ASSERT_TRUE(client->Initialize());
    }
    velmora::testing::ScopedFolders folders;
    Pyx::OS os;
    // Declared after the OS object it was given a pointer to, so it is destroyed before it.
    std::unique_ptr<lmIPCManager> client;
};

// Compares what each constructor writes with literal offsets and values, then passes the same
// bytes to Decode, so the encoder, the expected layout and the server's check must all agree.
TEST_F(Records, EveryMessageIsLaidOutByteExactByItsRecord) {
    // The components are all different, so swapped vectors or axes show up. These are static
    // because the lambdas below capture nothing.
    static const V3 a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    static const V3 pts[2] = {{10, 11, 12}, {13, 14, 15}};
    // Fixed sizes by message id, without tails: id 21 is 168 here, while its rows below are 180
    // and 176 with their texts. The table is also the payload of message 1, where entry 21 lies at
    // 16 + 4 * 21 = 100.
    static const uint32_t sizes[kMessageCount] = {24, 128, 128, 120, 16, 16, 16, 120, 16, 16, 24, 24, 56, 16,
                                                  16, 24, 24, 24, 16, 56, 32, 168, 184, 160, 168, 128, 136};
    using E = lmIPCInterface&;
    // Values are little-endian words: "roo" with its zero reads 0x006F6F72, and -3 reads
    // 0xFFFFFFFD. Tail offsets count from the message start: in SetMaterial the first text begins
    // at 168 and its 6 bytes take 8, so the second begins at 176 and the message ends at 180. An
    // empty second text has offset 0 and takes no room. Two surface light points of 12 bytes each
    // give 168 + 24 = 192.
    const std::vector<Layout> layouts = {
        {"InitializeSharedMemory", 0, 24, [](uint8_t* m, E) { new (m) InitializeSharedMemoryMsg(0x40); },
         {{0, 0}, {8, 0}, {16, 0x40}}},
        {"ValidateMessageSize", 1, 128, [](uint8_t* m, E) { new (m) ValidateMessageSizeMsg(sizes); },
         {{0, 1}, {16, 24}, {20, 128}, {16 + 4 * 21, 168}, {16 + 4 * 26, 136}}},
        {"CreateInterface", 2, 128, [](uint8_t* m, E e) { new (m) CreateInterfaceMsg(77, kPid, e); },
         {{0, 2}, {8, 0}, {12, 0}, {120, 77}, {124, 0}}},
        {"DeleteInterface", 3, 120, [](uint8_t* m, E e) { new (m) DeleteInterfaceMsg(kHandle, kPid, e); },
         {{0, 3}, {8, 5}, {12, 3}}},
        {"GlobalShutdown", 4, 16, [](uint8_t* m, E) { new (m) GlobalShutdownMsg(); }, {{0, 4}, {8, 0}, {12, 0}}},
        {"StartLightmapping (4-byte name)", 5, 24,
         [](uint8_t* m, E) { new (m) StartLightmappingMsg(kHandle, "roo", 4); }, {{0, 5}, {8, 5}, {16, 0x006F6F72}}},
        {"StartLightmapping (3-byte name)", 5, 20,
         [](uint8_t* m, E) { new (m) StartLightmappingMsg(kHandle, "ro", 3); }, {{0, 5}, {16, 0x00006F72}}},
        {"CancelProcess", 6, 16, [](uint8_t* m, E) { new (m) CancelProcessMsg(kHandle); }, {{0, 6}, {8, 5}, {12, 3}}},
        {"Destroy", 7, 120, [](uint8_t* m, E e) { new (m) DestroyMsg(kHandle, kPid, e); }, {{0, 7}, {8, 5}}},
        {"BeginObject", 8, 16, [](uint8_t* m, E) { new (m) BeginObjectMsg(kHandle); }, {{0, 8}, {8, 5}}},
        {"EndObject", 9, 16, [](uint8_t* m, E) { new (m) EndObjectMsg(kHandle); }, {{0, 9}, {8, 5}}},
        {"SetObjectUserContext", 10, 24, [](uint8_t* m, E) { new (m) SetObjectUserContextMsg(kHandle, 9u); },
         {{0, 10}, {16, 9}}},
        {"SetObjectLightmapResolution", 11, 24,
         [](uint8_t* m, E) { new (m) SetObjectLightmapResolutionMsg(kHandle, 2.5f); }, {{0, 11}, {16, Bits(2.5f)}}},
        {"SetObjectTransformation", 12, 56, [](uint8_t* m, E) { new (m) SetObjectTransformationMsg(kHandle, a, b, c); },
         {{0, 12}, {16, Bits(1)}, {28, Bits(4)}, {40, Bits(7)}, {48, Bits(9)}}},
        {"BeginGroup", 13, 16, [](uint8_t* m, E) { new (m) BeginGroupMsg(kHandle); }, {{0, 13}, {8, 5}}},
        {"EndGroup", 14, 16, [](uint8_t* m, E) { new (m) EndGroupMsg(kHandle); }, {{0, 14}, {8, 5}}},
        {"SetGroupMaterial", 15, 24, [](uint8_t* m, E) { new (m) SetGroupMaterialMsg(kHandle, -3); },
         {{0, 15}, {16, 0xFFFFFFFDu}}},
        {"SetGroupUserContext", 16, 24, [](uint8_t* m, E) { new (m) SetGroupUserContextMsg(kHandle, 4u); },
         {{0, 16}, {16, 4}}},
        {"BeginPoly", 17, 24, [](uint8_t* m, E) { new (m) BeginPolyMsg(kHandle, 3); }, {{0, 17}, {16, 3}}},
        {"EndPoly", 18, 16, [](uint8_t* m, E) { new (m) EndPolyMsg(kHandle); }, {{0, 18}, {8, 5}}},
        {"SetPolyVertex", 19, 56,
         [](uint8_t* m, E) { new (m) SetPolyVertexMsg(kHandle, 3, a, b, V2{0.5f, 0.25f}, -2); },
         {{0, 19}, {16, 3}, {20, Bits(1)}, {32, Bits(4)}, {44, Bits(0.5f)}, {48, Bits(0.25f)}, {52, 0xFFFFFFFEu}}},
        {"SetTexture", 20, 36, [](uint8_t* m, E) { new (m) SetTextureMsg(kHandle, "ab", 3, 4, 2); },
         {{0, 20}, {16, 32}, {20, 32}, {24, 4}, {28, 2}, {32, 0x00006261}}},
        {"SetMaterial (two texts)", 21, 180,
         [](uint8_t* m, E e) { new (m) SetMaterialMsg(kHandle, "abcde", 6, "x", 2, a, b, 0.5f, 7, kPid, e); },
         {{0, 21}, {120, 168}, {124, 176}, {128, Bits(1)}, {140, Bits(4)}, {152, Bits(0.5f)}, {156, 7}, {160, 0},
          {168, 0x64636261}, {176, 0x78}}},
        {"SetMaterial (empty second text)", 21, 176,
         [](uint8_t* m, E e) { new (m) SetMaterialMsg(kHandle, "abc", 4, "", 0, a, b, 0.5f, 7, kPid, e); },
         {{120, 168}, {124, 0}}},
        {"AddSpotLight", 22, 184,
         [](uint8_t* m, E e) { new (m) AddSpotLightMsg(kHandle, a, b, 1.5f, c, 2.5f, 3.5f, 4.5f, 6, kPid, e); },
         {{0, 22}, {120, Bits(1)}, {132, Bits(4)}, {144, Bits(1.5f)}, {148, Bits(7)}, {160, Bits(2.5f)},
          {164, Bits(3.5f)}, {168, Bits(4.5f)}, {172, 6}, {176, 0}}},
        {"AddOmniLight", 23, 160,
         [](uint8_t* m, E e) { new (m) AddOmniLightMsg(kHandle, a, b, 1.5f, 2.5f, 6, kPid, e); },
         {{0, 23}, {120, Bits(1)}, {132, Bits(4)}, {144, Bits(1.5f)}, {148, Bits(2.5f)}, {152, 6}, {156, 0}}},
        {"AddSurfaceLight", 24, 192,
         [](uint8_t* m, E e) { new (m) AddSurfaceLightMsg(kHandle, pts, 2, a, b, 1.5f, 2.5f, 3.5f, kPid, e); },
         {{0, 24}, {120, 168}, {124, Bits(1)}, {136, Bits(4)}, {148, 2}, {152, Bits(1.5f)}, {156, Bits(2.5f)},
          {160, Bits(3.5f)}, {164, 0}, {168, Bits(10)}, {180, Bits(13)}, {188, Bits(15)}}},
        {"GetOutputLightMapTextures", 25, 128,
         [](uint8_t* m, E e) { new (m) GetOutputLightMapTexturesMsg(kHandle, kPid, e); }, {{0, 25}, {8, 5}, {120, 0}}},
        {"GetOutputGeometry", 26, 136, [](uint8_t* m, E e) { new (m) GetOutputGeometryMsg(kHandle, kPid, e); },
         {{0, 26}, {8, 5}, {120, 0}, {132, 0}}},
    };
    lmIPCInterface& endpoint = *client->GetInterface();
    // Marked by id and not by row, since ids 5 and 21 have more than one row.
    std::vector<bool> seen(kMessageCount, false);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        seen[l.id] = true;
        std::vector<uint8_t> m(l.size, 0);  // zeroed, as its allocation in the queue
        // The record's destructor is never run on this buffer: the blocked response's destructor
        // would zero the token that is checked below.
        l.make(m.data(), endpoint);
        ExpectFields(m.data(), l.size, l.fields);
        if (IsBlocking(l.id)) {
            // The blocked response: the connection's event name, its token, not replied.
            const std::u16string name = GetResponseName(m.data());
            ASSERT_EQ(name.size(), kResponseNameChars);
            // "lmIPCBlock_" is 11 characters, the process id 8 digits and the underscore one,
            // which makes 20. The rest is the counter, which depends on how many names this
            // process has made before.
            EXPECT_EQ(name.substr(0, 20), u"lmIPCBlock_00001234_");
            // Zero is what a released response holds, so a fresh one must carry something else.
            EXPECT_NE(GetU64(m.data(), kResponseOffset + kResponseTokenOffset), 0u);
            EXPECT_EQ(m[kResponseOffset + kResponseRepliedOffset], 0);
        }
        Decoded d;
        // The size passed includes the tail. kRun is the only verdict that lets the server go on
        // to the handler; kDrop and kRefuse both end before it.
        EXPECT_EQ(Decode(m.data(), l.size, d), Verdict::kRun);
        EXPECT_EQ(d.id, l.id);
    }
    for (uint32_t id = 0; id < kMessageCount; ++id) {
        EXPECT_TRUE(seen[id]) << "no layout case for message " << id;
        // Registered when the library loaded: the size table and a handler.
        EXPECT_EQ(lmIPCCommand::messageSizes[id], sizes[id]) << id;
        EXPECT_NE(lmIPCCommand::messageMap[id], nullptr) << id;
    }
}

TEST_F(Records, BlockingRequestsOfAConnectionShareOneReplyEventNamedOnce) {
    lmIPCInterface& endpoint = *client->GetInterface();
    // The counter is shared by the whole process, so the test works from its present value.
    // Opening the connection has not used one up: the name is made by the first blocking record.
    const int32_t before = lmIPCBlockedResponse::nextUniqueID.Get();
    auto* first = new (endpoint) AddOmniLightMsg(kHandle, {}, {}, 1, 1, 0, kPid, endpoint);
    auto* second = new (endpoint) DestroyMsg(kHandle, kPid, endpoint);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(lmIPCBlockedResponse::nextUniqueID.Get(), before + 1) << "one counter value per connection";
    EXPECT_EQ(first->Response().GetName(), ResponseEventName(kPid, uint32_t(before + 1)));
    EXPECT_EQ(second->Response().GetName(), first->Response().GetName());
    EXPECT_EQ(second->Response().GetToken(), uint64_t(before + 1));

    // The server's side: replied flag, then the event the client waits on.
    lmIPCBlockedResponse::ServerEvent kept;
    // With no time given, the wait still looks at the flag for up to 200 microseconds, then finds
    // nothing left and returns without sleeping on the event.
    EXPECT_FALSE(first->Response().WaitForServer(0));
    // The response serves as both the shared message and the checked copy here. The flag is stored
    // before the event is set, so a client woken by the event finds its answer.
    ASSERT_TRUE(first->Response().SignalTmpWEvent(first->Response(), *client, kept));
    EXPECT_TRUE(first->Response().Replied());
    // The flag is already set, so this returns without locking the event, and the signal is not
    // used up by this wait.
    EXPECT_TRUE(first->Response().WaitForServer(1000));
    // A token this process never gave names no event: the wait fails at once.
    PutU64(second->Bytes(), kResponseOffset + kResponseTokenOffset, 0xDEAD);
    EXPECT_FALSE(second->Response().WaitForServer(10));
    // Only the token in the message is cleared; the event stays registered until the interface is
    // destroyed.
    first->Response().FreeClientResources();
    EXPECT_EQ(first->Response().GetToken(), 0u);
    delete first;
    delete second;
}

// A wait gives the server all of its time. The connection's event may still carry
// the signal of an earlier answer that nobody waited for: that wake-up is not this
// message's answer, and what is left is waited for in full, never a millisecond
// short (the 150 ms wait once answered after 149). Only the lower bound is looked at.
TEST_F(Records, AWaitWokenByAStaleSignalNeverEndsBeforeItsTime) {
    lmIPCInterface& endpoint = *client->GetInterface();
    // Kept across the rounds: the name stays the same, so the event is opened in the first round
    // and reused afterwards.
    lmIPCBlockedResponse::ServerEvent kept;
    for (int round = 0; round < 3; ++round) {
        auto* answered = new (endpoint) DestroyMsg(kHandle, kPid, endpoint);
        auto* waiting = new (endpoint) DestroyMsg(kHandle, kPid, endpoint);
        ASSERT_NE(answered, nullptr);
        ASSERT_NE(waiting, nullptr);
        // Both messages name the same event but have their own flags: this sets the event while
        // the flag of the waiting message stays 0.
        ASSERT_TRUE(answered->Response().SignalTmpWEvent(answered->Response(), *client, kept));  // nobody waits
        const auto start = std::chrono::steady_clock::now();
        // The stale signal can end the first sleep at once. The flag is still 0, so the time left
        // is taken again from the fixed deadline and slept out before the wait gives up.
        EXPECT_FALSE(waiting->Response().WaitForServer(150));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "round " << round;
        delete answered;
        delete waiting;
    }
}

TEST_F(Records, RecordsGoBackToTheQueueThatHoldsThemAndTheCurrentQueueIsTheNewest) {
    Pyx::IPCQueue* older = client->GetIPCQueue();
    EXPECT_EQ(LMIPCCurrentQueue(), older);
    // Counts are compared with this starting value, not with zero, as the connection may already
    // hold blocks of its own.
    const uint64_t olderInUse = older->GetBlocksInUse();
    {
        // The inner scope ends this connection before the older one, which takes its queue off the
        // list and leaves the older queue last.
        lmIPCManager newer(&os, false, lmIPCManager::NewConnectionName());
        ASSERT_TRUE(newer.Initialize());
        EXPECT_EQ(LMIPCCurrentQueue(), newer.GetIPCQueue());
        const uint64_t newerInUse = newer.GetIPCQueue()->GetBlocksInUse();
        // Made without naming a queue: the current one.
        auto* plain = new BeginObjectMsg(kHandle);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(newer.GetIPCQueue()->GetBlocksInUse(), newerInUse + 1);
        // Made in the older connection's queue, and given back there.
        auto* named = new (*client->GetInterface(), 8) StartLightmappingMsg(kHandle, "kitchen", 8);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(older->GetBlocksInUse(), olderInUse + 1);
        // No queue is named here: the block is offered to the newer queue first, which refuses it,
        // and then to the older one.
        delete named;
        EXPECT_EQ(older->GetBlocksInUse(), olderInUse);
        // Must come before the scope ends, while the queue that holds the record is still listed.
        delete plain;
        EXPECT_EQ(newer.GetIPCQueue()->GetBlocksInUse(), newerInUse);
    }
    EXPECT_EQ(LMIPCCurrentQueue(), older) << "the older connection is current again";
    // A full queue gives no message: null, never a record over nothing.
    std::vector<void*> taken;
    // Falling sizes fill the gaps the larger blocks leave. The last, 16, is the size of a
    // BeginObject message, so no room for one remains. The count limit ends the loops even if the
    // queue never refuses.
    for (uint32_t size : {65536u, 1024u, 16u})
        while (taken.size() < 100000)
            if (void* b = LMIPCAllocate(older, size)) taken.push_back(b);
            else break;
    // The class's operator new is noexcept, so a null result skips the constructor and the whole
    // expression is null.
    EXPECT_EQ(new (*client->GetInterface()) BeginObjectMsg(kHandle), nullptr);
    for (void* b : taken) LMIPCDelete(b);
    // With the room given back, the refusal that follows comes from the size asked for and not
    // from a full queue.
    EXPECT_EQ(older->GetBlocksInUse(), olderInUse);
    // More than a message may hold is refused, not allocated.
    EXPECT_EQ(LMIPCAllocate(kMaxMessageBytes + 1), nullptr);
    // Every record has been given back by now, as the queue goes away with its manager.
    client.reset();
    EXPECT_EQ(LMIPCCurrentQueue(), nullptr);
    EXPECT_EQ(new EndObjectMsg(kHandle), nullptr) << "no connection: no message, and no crash";
}

}  // namespace
