// The message layouts byte for byte, the server's check of a message, and the
// handle table.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCLayout_testing.h"
#include "Lumen/Lumenbridge/lmIPCProtocol.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"

namespace {

using namespace lmif::ipc;
using lmtest::Bits;
using lmtest::ExpectFields;
using lmtest::Field;
using Bytes = std::vector<uint8_t>;

// The high word is generation 3 and the low word is slot 4 plus one. The halves differ so that a
// swapped pair shows up: the header must hold 5 at offset 8 and 3 at offset 12.
constexpr uint64_t kHandle = 0x0000000300000005ull;

// One message as it must lie in memory: `encode` fills a zeroed buffer of `size` bytes, and
// `fields` gives offsets with the 32-bit value expected at each.
struct Layout {
    const char* name;
    uint32_t id;
    // The whole message with its variable tail, not the fixed size: 24 for StartLightmapping with
    // a 4-byte name, where kMessageSizes has 16.
    uint32_t size;
    std::function<void(uint8_t*)> encode;
    // This is lmtest::Field. The using-declaration above hides the template of the same name that
    // the using-directive brings in from lmif::ipc.
    std::vector<Field> fields;
};

// Built once, on the first call. The encode lambdas capture nothing, so the values they use have
// to stay static.
const std::vector<Layout>& Layouts() {
    // Payload of ValidateMessageSize, one word per id from offset 16: id 21 lands at 16 + 4 * 21 =
    // 100 with 168, id 26 at 120 with 136.
    static const uint32_t sizes[kMessageCount] = {24, 128, 128, 120, 16, 16, 16, 120, 16, 16, 24, 24, 56, 16,
                                                  16, 24, 24, 24, 16, 56, 32, 168, 184, 160, 168, 128, 136};
    // Nine different components, so that a misplaced vector is noticed: the transformation must
    // show 1 at 16, 4 at 28, 7 at 40 and 9 at 48.
    static const V3 a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    // Points follow each other every 12 bytes from 168, so the second one has its x (13) at 180
    // and its z (15) at 188.
    static const V3 pts[2] = {{10, 11, 12}, {13, 14, 15}};
    // Texts are compared as little-endian words: "roo" with its zero reads 0x006F6F72. "abcde"
    // with its zero is 6 bytes and takes 8, which puts the second text at 168 + 8 = 176. A 0
    // expected in a reply field, such as 176 of AddSpotLight, shows that the encoder leaves it for
    // the server.
    static const std::vector<Layout> layouts = {
        {"InitializeSharedMemory", 0, 24, [](uint8_t* m) { EncodeInitializeSharedMemory(m, 0x40); },
         {{0, 0}, {8, 0}, {16, 0x40}}},
        {"ValidateMessageSize", 1, 128, [](uint8_t* m) { EncodeValidateMessageSize(m, sizes); },
         {{0, 1}, {16, 24}, {20, 128}, {16 + 4 * 21, 168}, {16 + 4 * 26, 136}}},
        {"CreateInterface", 2, 128, [](uint8_t* m) { EncodeCreateInterface(m, 77); }, {{0, 2}, {8, 0}, {120, 77}}},
        {"DeleteInterface", 3, 120, [](uint8_t* m) { EncodePlain(m, kDeleteInterface, kHandle); },
         {{0, 3}, {8, 5}, {12, 3}}},
        {"StartLightmapping (4-byte name)", 5, 24,
         [](uint8_t* m) { EncodeStartLightmapping(m, kHandle, "roo", 4); }, {{0, 5}, {16, 0x006F6F72}}},
        {"SetObjectUserContext", 10, 24, [](uint8_t* m) { EncodeWord(m, kSetObjectUserContext, kHandle, 9); },
         {{0, 10}, {16, 9}}},
        {"SetObjectLightmapResolution", 11, 24,
         [](uint8_t* m) { EncodeWord(m, kSetObjectLightmapResolution, kHandle, Bits(2.5f)); },
         {{16, Bits(2.5f)}}},
        {"SetObjectTransformation", 12, 56, [](uint8_t* m) { EncodeTransformation(m, kHandle, a, b, c); },
         {{0, 12}, {16, Bits(1)}, {28, Bits(4)}, {40, Bits(7)}, {48, Bits(9)}}},
        {"SetPolyVertex", 19, 56,
         [](uint8_t* m) { EncodePolyVertex(m, kHandle, 3, a, b, V2{0.5f, 0.25f}, -2); },
         {{0, 19}, {16, 3}, {20, Bits(1)}, {32, Bits(4)}, {44, Bits(0.5f)}, {48, Bits(0.25f)}, {52, 0xFFFFFFFEu}}},
        {"SetTexture", 20, 36, [](uint8_t* m) { EncodeSetTexture(m, kHandle, "ab", 3, 4, 2); },
         {{0, 20}, {16, 32}, {20, 32}, {24, 4}, {28, 2}, {32, 0x00006261}}},
        {"SetMaterial (two texts)", 21, 180,
         [](uint8_t* m) { EncodeSetMaterial(m, kHandle, "abcde", 6, "x", 2, a, b, 0.5f, 7); },
         {{0, 21}, {120, 168}, {124, 176}, {128, Bits(1)}, {140, Bits(4)}, {152, Bits(0.5f)}, {156, 7}, {160, 0},
          {168, 0x64636261}, {176, 0x78}}},
        {"SetMaterial (empty second text)", 21, 176,
         [](uint8_t* m) { EncodeSetMaterial(m, kHandle, "abc", 4, "", 0, a, b, 0.5f, 7); }, {{120, 168}, {124, 0}}},
        {"AddSpotLight", 22, 184,
         [](uint8_t* m) { EncodeSpotLight(m, kHandle, a, b, 1.5f, c, 2.5f, 3.5f, 4.5f, 6); },
         {{0, 22}, {120, Bits(1)}, {132, Bits(4)}, {144, Bits(1.5f)}, {148, Bits(7)}, {160, Bits(2.5f)},
          {164, Bits(3.5f)}, {168, Bits(4.5f)}, {172, 6}, {176, 0}}},
        {"AddOmniLight", 23, 160, [](uint8_t* m) { EncodeOmniLight(m, kHandle, a, b, 1.5f, 2.5f, 6); },
         {{0, 23}, {120, Bits(1)}, {132, Bits(4)}, {144, Bits(1.5f)}, {148, Bits(2.5f)}, {152, 6}, {156, 0}}},
        {"AddSurfaceLight", 24, 192,
         [](uint8_t* m) { EncodeSurfaceLight(m, kHandle, pts, 2, a, b, 1.5f, 2.5f, 3.5f); },
         {{0, 24}, {120, 168}, {124, Bits(1)}, {136, Bits(4)}, {148, 2}, {152, Bits(1.5f)}, {156, Bits(2.5f)},
          {160, Bits(3.5f)}, {164, 0}, {168, Bits(10)}, {180, Bits(13)}, {188, Bits(15)}}},
        {"GetOutputGeometry", 26, 136, [](uint8_t* m) { EncodePlain(m, kGetOutputGeometry, kHandle); },
         {{0, 26}, {8, 5}, {120, 0}, {132, 0}}},
    };
    return layouts;
}

TEST(lmIPCProtocol, SizeTableAndVariableTails) {
    // Written out as literals because kMessageSizes is derived from the layout structs and would
    // follow a mistaken change there.
    const uint32_t expected[kMessageCount] = {24, 128, 128, 120, 16, 16, 16, 120, 16, 16, 24, 24, 56, 16,
                                              16, 24, 24, 24, 16, 56, 32, 168, 184, 160, 168, 128, 136};
    int blocking = 0;
    for (uint32_t id = 0; id < kMessageCount; ++id) {
        EXPECT_EQ(kMessageSizes[id], expected[id]) << id;
        // Every blocking message has room for the blocked response before its fields.
        if (IsBlocking(id)) {
            ++blocking;
            EXPECT_GE(kMessageSizes[id], kBodyOffset) << id;
        }
    }
    // Ids 2, 3, 7 and 21 to 26.
    EXPECT_EQ(blocking, 9);
    // TextSpace rounds down to a multiple of 4 and adds 4, so a length that is already a multiple
    // gets a further word: 4 bytes take 8 (16 + 8 = 24), while 3 bytes take 4.
    EXPECT_EQ(StartLightmappingSize(4), 24u);  // a 3-letter name and its zero
    EXPECT_EQ(StartLightmappingSize(3), 20u);
    EXPECT_EQ(SetTextureSize(5), 40u);
    EXPECT_EQ(SetMaterialSize(5, 0), 180u);  // the empty second text keeps its 4 bytes
    EXPECT_EQ(SetMaterialSize(6, 2), 180u);
    // 168 fixed bytes and 4 points of 12 bytes.
    EXPECT_EQ(AddSurfaceLightSize(4), 216u);
}

TEST(lmIPCProtocol, EveryLayoutIsByteExactLittleEndian) {
    for (const Layout& l : Layouts()) {
        SCOPED_TRACE(l.name);
        // The encoders expect zeroed memory; the fields listed as 0 rely on it too.
        Bytes m(l.size, 0);
        l.encode(m.data());
        ExpectFields(m.data(), l.size, l.fields);
        // A blocking message with its response name is accepted as it stands.
        if (IsBlocking(l.id)) PutResponseName(m.data(), ResponseEventName(0x1234, 1));
        Decoded d;
        // The bytes just compared must also pass the server's check, so the encoders and Decode
        // are held to the same layout.
        EXPECT_EQ(Decode(m.data(), l.size, d), Verdict::kRun);
        EXPECT_EQ(d.id, l.id);
    }
}

TEST(lmIPCProtocol, ResponseNamesAreFixedFormAndCheckedByTheServer) {
    const std::u16string name = ResponseEventName(0xAB, 0x10);
    EXPECT_EQ(name, u"lmIPCBlock_000000ab_00000010");
    // 11 characters of prefix, 8 hex digits, an underscore and 8 more digits make 28.
    EXPECT_EQ(name.size(), kResponseNameChars);
    Bytes m(128, 0);
    PutResponseName(m.data(), name);
    EXPECT_EQ(GetResponseName(m.data()), name);
    // Characters are two bytes wide and the hex digits start at index 11, so this replaces the low
    // byte of the second digit.
    m[kResponseOffset + 2 * 12] = '/';  // a path character inside the hex part
    EXPECT_EQ(GetResponseName(m.data()), u"");
}

// Builds a message for the refusal cases. Blocking messages get a valid response name by default,
// since without one they would be refused for that reason and not for the fault under test. The
// choice goes by size, not id: a non-blocking message of 120 bytes or more would have its fields
// from offset 16 overwritten unless `named` is false.
Bytes Encoded(uint32_t size, const std::function<void(uint8_t*)>& encode, bool named = true) {
    Bytes m(size, 0);
    encode(m.data());
    if (named && size >= kBodyOffset) PutResponseName(m.data(), ResponseEventName(1, 2));
    return m;
}

TEST(lmIPCProtocol, DecodeRefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        Bytes message;
        Verdict verdict;
    };
    // A valid message to spoil: "abc" at 168 takes 8 bytes, "de" follows at 176, and the total is
    // 180.
    auto mat = [](uint8_t* m) { EncodeSetMaterial(m, kHandle, "abc", 4, "de", 3, {}, {}, 1, 0); };
    // The limits are approached closely where it matters: 15 is one less than the 2 x 2 x 4 = 16
    // pixel bytes, and 0x10000 x 0x10000 is 2^32 pixels, which a 32-bit product would turn into 0.
    std::vector<Case> cases = {
        {"shorter than a header", Bytes(12, 0), Verdict::kRefuse},
        {"id outside 0..26 is dropped", Encoded(16, [](uint8_t* m) { PutHeader(m, 27, 0); }), Verdict::kDrop},
        {"shorter than its fixed size",
         Encoded(40, [](uint8_t* m) { PutHeader(m, kSetPolyVertex, kHandle); }), Verdict::kRefuse},
        {"blocking without a response name", Encoded(160, [](uint8_t* m) { EncodeOmniLight(m, 1, {}, {}, 1, 1, 0); },
                                                    false), Verdict::kRefuse},
        {"process name without its zero",
         Encoded(20, [](uint8_t* m) { PutHeader(m, kStartLightmapping, 1); std::memset(m + 16, 'a', 4); }),
         Verdict::kRefuse},
        {"texture name offset not 32",
         Encoded(36, [](uint8_t* m) { EncodeSetTexture(m, 1, "ab", 3, 2, 2); PutU32(m, 16, 8); }), Verdict::kRefuse},
        {"pixel bytes not width x height x 4",
         Encoded(36, [](uint8_t* m) { EncodeSetTexture(m, 1, "ab", 3, 2, 2); PutU32(m, 20, 15); }), Verdict::kRefuse},
        {"pixel count over the limit (computed in 64 bits)",
         Encoded(36, [](uint8_t* m) { EncodeSetTexture(m, 1, "ab", 3, 0x10000, 0x10000); }), Verdict::kRefuse},
        {"zero-sized texture", Encoded(36, [](uint8_t* m) { EncodeSetTexture(m, 1, "ab", 3, 0, 5); }),
         Verdict::kRefuse},
        {"second material text past the end", Encoded(SetMaterialSize(4, 3), [&](uint8_t* m) {
             mat(m);
             PutU32(m, 124, 4000);
         }), Verdict::kRefuse},
        {"second material text inside the first", Encoded(SetMaterialSize(4, 3), [&](uint8_t* m) {
             mat(m);
             // A terminated text, "bc", does start at 169, so a check of bounds and zero alone
             // would let this overlap through.
             PutU32(m, 124, 169);
         }), Verdict::kRefuse},
        {"second material text without its zero", Encoded(SetMaterialSize(4, 3) - 4, [&](uint8_t* m) {
             EncodeSetMaterial(m, kHandle, "abc", 4, "d", 0, {}, {}, 1, 0);
             PutU32(m, 124, 172);
         }), Verdict::kRefuse},
        {"surface points past the end", Encoded(168 + 12, [](uint8_t* m) {
             const V3 p{1, 1, 1};
             EncodeSurfaceLight(m, 1, &p, 1, {}, {}, 1, 1, 1);
             // Two points would need 168 + 24 = 192 bytes, but the message has 180.
             PutU32(m, 148, 2);
         }), Verdict::kRefuse},
        {"surface point count that wraps", Encoded(168, [](uint8_t* m) {
             EncodeSurfaceLight(m, 1, nullptr, 0, {}, {}, 1, 1, 1);
             // 0x40000000 * 12 is 3 * 2^32, which is 0 in 32 bits; the points would then seem to
             // fit in the 168 bytes.
             PutU32(m, 148, 0x40000000u);
         }), Verdict::kRefuse},
        {"well-formed material", Encoded(SetMaterialSize(4, 3), mat), Verdict::kRun},
    };
    for (const Case& c : cases) {
        Decoded d;
        EXPECT_EQ(Decode(c.message.data(), uint32_t(c.message.size()), d), c.verdict) << c.what;
    }
    Decoded d;
    // Has to outlive the checks below, because the decoded texts point into the message.
    Bytes good = Encoded(SetMaterialSize(4, 3), mat);
    ASSERT_EQ(Decode(good.data(), uint32_t(good.size()), d), Verdict::kRun);
    EXPECT_STREQ(d.text1, "abc");
    EXPECT_STREQ(d.text2, "de");
}

TEST(lmIPCHandleTable, HandlesOfDeletedInterfacesAndMadeUpHandlesResolveToNothing) {
    lmif::lmIPCHandleTable table;
    const uint64_t first = table.Issue(4);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(table.Resolve(first), 4);
    EXPECT_EQ(table.Issue(4), 0u) << "a slot in use is not given twice";
    // Releasing leaves the generation at 1, so until the slot is issued again only the live flag
    // rejects the old handle.
    table.Release(first);
    EXPECT_EQ(table.Resolve(first), -1);
    // Same slot, generation 2: the low word is 5 again and only the high word differs from
    // `first`.
    const uint64_t second = table.Issue(4);
    EXPECT_NE(second, first) << "a new generation";
    EXPECT_EQ(table.Resolve(first), -1);
    EXPECT_EQ(table.Resolve(second), 4);
    // 0 has no slot, 13 is one past the highest low word of 12, and `second + 1` names slot 5,
    // which was never issued.
    for (uint64_t forged : {uint64_t(0), uint64_t(13), uint64_t(0xFFFFFFFFFFFFFFFFull), second + 1,
                            reinterpret_cast<uint64_t>(&table)})
        EXPECT_EQ(table.Resolve(forged), -1) << forged;
    // Slots run from 0 to 11.
    EXPECT_EQ(table.Issue(12), 0u);
}

}  // namespace
