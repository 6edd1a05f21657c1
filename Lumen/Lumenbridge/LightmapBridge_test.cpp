// The lightmap bridge in process: the loader, the interface without a back end,
// the choice of the baker build on stood-in processors, and a real bake of a room
// with a window and three lights compared with golden files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapLoader.h"
#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Lumen/Lumenbridge/LightmapScene_testing.h"
#include "testing/TempDir.h"

namespace {

using namespace lmtest;


// ---- golden files ----

std::string BmpBytes(const Pyx::Bitmap& b) {
    // The 32-bit pixel format makes each row w * 4 bytes, already a multiple of four, so the row
    // padding that BMP asks for never arises. A 2 by 2 bitmap gives 16 pixel bytes and a file of
    // 70; a bitmap of height 0 gives the header alone.
    const uint32_t w = static_cast<uint32_t>(b.GetWidth()), h = static_cast<uint32_t>(b.GetHeight());
    const uint32_t pixels = w * h * 4;
    std::string out(54, '\0');
    // Writes the low n bytes of v lowest first, as BMP fields want, whatever the byte order of the
    // host: put(2, 70, 4) stores 70, 0, 0, 0. Fields that no call writes keep the zero fill, which
    // for the compression field means plain pixels.
    auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int k = 0; k < n; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + pixels, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 32, 2);
    put(34, pixels, 4);
    // A positive height in the header means that the bottom row comes first, so the rows are
    // appended from last to first. The test runs before the decrement, which lets an unsigned y
    // reach row 0 and still end the loop: h = 2 visits 1, then 0.
    for (uint32_t y = h; y-- > 0;)
        out.append(reinterpret_cast<const char*>(b.GetPtr()) + std::size_t(y) * w * 4, w * 4);
    return out;
}

// One line per record in array order, with the kinds in a fixed order, so a mismatch with the
// golden text points at the record that moved or changed. Any change of wording or order here
// needs a rewritten room_geometry.txt.
std::string GeometryText(const Pyx::Array<lmif::lmOutputObject>& o, const Pyx::Array<lmif::lmOutputGroup>& g,
                         const Pyx::Array<lmif::lmOutputPoly>& p, const Pyx::Array<lmif::lmOutputLightmap>& l) {
    std::ostringstream s;
    for (uint32_t k = 0; k < o.GetCount(); ++k) s << "object " << o[k].value << "\n";
    for (uint32_t k = 0; k < g.GetCount(); ++k) s << "group " << g[k].values[0] << " " << g[k].values[1] << "\n";
    for (uint32_t k = 0; k < p.GetCount(); ++k) {
        const int32_t* v = &p[k].first[0];
        s << "poly";
        for (int j = 0; j < 11; ++j) s << " " << v[j];
        s << "\n";
    }
    for (uint32_t k = 0; k < l.GetCount(); ++k) s << "lightmap " << l[k].value << "\n";
    return s.str();
}

std::filesystem::path Golden(const std::string& name) { return std::filesystem::path(LUMENBRIDGE_TESTDATA_DIR) / name; }

// Only the presence of the variable counts: setting it to 0 turns updating on as well.
bool UpdatingGolden() { return std::getenv("LUMENBRIDGE_UPDATE_GOLDEN") != nullptr; }

// The build root and the processor are static overrides shared by the whole process, so they are
// cleared both before and after each test. Otherwise a stood-in processor from one test would
// choose the build in the next.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        lmif::LightmapAPIDLL::SetBuildRootForTesting(u"");
        lmif::LightmapAPIDLL::SetProcessorForTesting(nullptr);
        os.GetOptions().Init(u"test", u"-nolumenhost");
    }
    void TearDown() override {
        lmif::LightmapAPIDLL::SetBuildRootForTesting(u"");
        lmif::LightmapAPIDLL::SetProcessorForTesting(nullptr);
        // Done here rather than in the test body, so that a failed ASSERT, which leaves the body
        // early, cannot pass the fault on to later tests.
        unsetenv("VELMORA_LUMENCALC_FAULT");
    }
    // A member of the fixture, so it outlives the back ends and interfaces that the test bodies
    // hold as locals.
    Pyx::OS os;
};

TEST_F(InProcess, BakesTheRoomIntoTheGoldenLightmapsAndGeometry) {
    lmif::LightmapAPIDLL api;
    ASSERT_TRUE(api.Load(&os));
    Outputs out;
    Pyx::Array<Pyx::Bitmap>& maps = out.maps;
    Pyx::Array<lmif::lmOutputObject>& objects = out.objects;
    // Records already held stay in front of the new ones.
    objects.Add(lmif::lmOutputObject{77});
    {
        // The inner scope drops the interface before the outputs are checked, so pixels that still
        // pointed into the bake would be caught. The back end itself stays loaded.
        InterfacePtr i(api.CreateInterface(&os, 42));
        ASSERT_NE(i, nullptr);
        ASSERT_NE(i->GetOptions(), nullptr);
        EXPECT_EQ(i->GetOptions()->initValue, 42u);
        FeedRoom(*i);
        EXPECT_FALSE(i->IsProcessFinished());
        ASSERT_TRUE(i->StartLightmapping("room"));
        ASSERT_TRUE(WaitFinished(*i));
        EXPECT_FALSE(i->IsProcessCancelled());
        // Stages run from 0 to 9 and each stands at 100 after the bake; stage 10 is out of range
        // and gives 0 rather than an old value.
        for (int s = 0; s < 10; ++s) EXPECT_EQ(i->GetProgress(s), 100) << "stage " << s;
        EXPECT_EQ(i->GetProgress(10), 0);
        // The outputs are read before DestroyProcess, while the bake still exists.
        out.Read(*i);
        i->DestroyProcess();
    }
    // The interface and the baker's memory are gone; the bitmaps own their pixels.
    ASSERT_EQ(maps.GetCount(), 3u);
    EXPECT_EQ(maps[2].GetWidth(), 0) << "the empty object keeps its place with an empty bitmap";
    EXPECT_EQ(maps[2].GetPtr(), nullptr);
    EXPECT_EQ(objects[0].value, 77);
    // One record held beforehand plus three from the bake. The last one is -1; a 16-bit -1 widened
    // without its sign would show up as 65535 instead.
    ASSERT_EQ(objects.GetCount(), 4u);
    EXPECT_EQ(objects[3].value, -1) << "widened with its sign";
    EXPECT_EQ(out.polys.GetCount(), 9u);
    EXPECT_EQ(out.lightmaps.GetCount(), 3u);

    // The record 77 added at the start is part of this text, so the golden geometry begins with
    // "object 77".
    const std::string geometry = GeometryText(objects, out.groups, out.polys, out.lightmaps);
    // Only the first two maps have golden images, as the third is the empty one.
    for (int k = 0; k < 2; ++k) {
        const std::string name = "room_lightmap_" + std::to_string(k) + ".bmp";
        // An updating run writes the files and skips the comparison, so its success says nothing
        // about whether the lightmaps were right.
        if (UpdatingGolden()) {
            std::ofstream(Golden(name), std::ios::binary) << BmpBytes(maps[k]);
            continue;
        }
        Pyx::Bitmap golden;
        ASSERT_TRUE(golden.Load(Pyx::Utf8ToUtf16(Golden(name).string()))) << name;
        // The sizes must be settled first: the memcmp below takes its length from the golden image
        // and would read past a smaller baked one.
        ASSERT_EQ(golden.GetWidth(), maps[k].GetWidth()) << name;
        ASSERT_EQ(golden.GetHeight(), maps[k].GetHeight()) << name;
        EXPECT_EQ(std::memcmp(golden.GetPtr(), maps[k].GetPtr(), std::size_t(golden.GetWidth()) * golden.GetHeight() * 4), 0)
            << name << " differs from the golden lightmap";
    }
    if (UpdatingGolden()) {
        std::ofstream(Golden("room_geometry.txt")) << geometry;
    } else {
        std::ifstream in(Golden("room_geometry.txt"));
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(geometry, want.str());
    }
}

TEST_F(InProcess, EveryBuildBakesTheSameLightmaps) {
    // The golden files hold for whichever build a machine picks.
    std::vector<std::string> first;
    // Naming the folder with lmDllPath takes the choice away from processor detection, so each
    // round bakes with the build it names.
    for (const char16_t* build : {u"Core/SSE42MT", u"Core/SSSE3", u"Core/noSSE"}) {
        Pyx::OS forced;
        forced.GetOptions().Init(u"test", u"-nolumenhost");
        forced.GetOptions().ProcessRaw(u"-lmDllPath=" + std::u16string(build));
        lmif::LightmapAPIDLL api;
        ASSERT_TRUE(api.Load(&forced));
        InterfacePtr i(api.CreateInterface(&forced, 0));
        FeedRoom(*i);
        i->StartLightmapping(nullptr);
        ASSERT_TRUE(WaitFinished(*i));
        Pyx::Array<Pyx::Bitmap> maps;
        i->GetOutputLightMapTextures(maps);
        std::vector<std::string> bytes;
        for (uint32_t k = 0; k < maps.GetCount(); ++k) bytes.push_back(BmpBytes(maps[k]));
        // The first round supplies the reference and the later ones are compared with it. The
        // bytes include the BMP header, so a different size fails as well as a different pixel.
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << Pyx::Utf16ToUtf8(build);
    }
}

struct Choice {
    const char* what;
    std::vector<int> features;  // indices present
    uint32_t processors;
    const char16_t* options;
    const char* build;          // null: Load fails
};

class BuildChoice : public InProcess, public ::testing::WithParamInterface<Choice> {};

// A row with a null build must fail in Load and also yield no interface. For the others the proof
// is the buildName that the loaded baker reports in its options, not the path that was asked for.
TEST_P(BuildChoice, LoadsTheBuildThatTheProcessorAndOptionsSelect) {
    const Choice& c = GetParam();
    // Value initialisation clears every feature, so a row has just the indices it lists.
    lmif::ProcessorInfo cpu{};
    for (int f : c.features) cpu.features[f] = 1;
    cpu.processors = c.processors;
    lmif::LightmapAPIDLL::SetProcessorForTesting(&cpu);
    os.GetOptions().ProcessRaw(c.options);
    lmif::LightmapAPIDLL api;
    const bool loaded = api.Load(&os);
    if (!c.build) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(api.CreateInterface(&os, 0), nullptr) << "nothing half made";
        return;
    }
    ASSERT_TRUE(loaded);
    InterfacePtr i(api.CreateInterface(&os, 0));
    ASSERT_NE(i, nullptr);
    EXPECT_STREQ(i->GetOptions()->buildName, c.build);
}

// The sets nest: kSSSE3 adds 3, 4 and 5 to kSSE, and kAll adds 6, 7 and 8. None holds index 1.
// Index 2 is what separates the "SSE only" row from "no SSE", which has index 0 alone and loads
// nothing.
const std::vector<int> kAll = {0, 2, 3, 4, 5, 6, 7, 8};
const std::vector<int> kSSSE3 = {0, 2, 3, 4, 5};
const std::vector<int> kSSE = {0, 2};

// The processor count matters as much as the features: kAll gives SSE42MT with four processors but
// SSSE3 with one. Rows with an empty feature list load all the same, which shows that forcing
// options and lmDllPath bypass detection. In the row with two force options SSSE3 wins although it
// is written second, so "earlier" does not mean the position on the command line.
INSTANTIATE_TEST_SUITE_P(Table, BuildChoice, ::testing::Values(
    Choice{"several processors with SSE4.2", kAll, 4, u"", "SSE42MT"},
    Choice{"network builds considered", kAll, 4, u"-lmnw=1", "MTNetwork_SSE42"},
    Choice{"network builds only, SSSE3", kSSSE3, 4, u"-lmnwonly=1", "MTNetwork"},
    Choice{"network builds only, one processor", kAll, 1, u"-lmnwonly=1", nullptr},
    Choice{"several processors with SSSE3", kSSSE3, 2, u"", "SSSE3MT"},
    Choice{"one processor", kAll, 1, u"", "SSSE3"},
    Choice{"SSE only", kSSE, 8, u"", "SSE"},
    Choice{"no SSE", {0}, 8, u"", nullptr},
    Choice{"forced SSE3MT on any processor", {}, 1, u"-lmForceSSE3MT", "SSSE3MT"},
    Choice{"forced SSSE3MT", {}, 1, u"-lmForceSSSE3MT", "SSSE3MT"},
    Choice{"the earlier force option wins", kAll, 4, u"-lmForceSSE -lmForceSSSE3", "SSSE3"},
    Choice{"forced noSSE", kAll, 4, u"-lmForceNoSSE", "noSSE"},
    Choice{"a build folder without the baker", kAll, 4, u"-lmDllPath=Core/missing", nullptr},
    Choice{"a build folder named outright", {}, 1, u"-lmDllPath=Core\\DefaultDLL", "DefaultDLL"}),
    [](const ::testing::TestParamInfo<Choice>& info) {
        // The description becomes the test name, and gtest accepts only letters, digits and
        // underscores there: "no SSE" turns into "no_SSE". Descriptions must stay distinct after
        // this replacement, as gtest also wants unique names.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(InProcess, FallsBackToTheDefaultBuildWhenTheSSEBuildDoesNotLoadAndNeverLooksInTheCurrentFolder) {
    velmora::testing::TempDir dir;
    std::filesystem::create_directories(dir / "Core/SSE");
    std::filesystem::create_directories(dir / "Core/DefaultDLL");
    // A damaged SSE build, and the default one.
    std::ofstream(dir / "Core/SSE/libLumencalc.so") << "not a library";
    std::filesystem::copy_file(std::filesystem::path(LUMENCALC_ROOT) / "Core/DefaultDLL/libLumencalc.so",
                               dir / "Core/DefaultDLL/libLumencalc.so");
    // Feature 2 with a single processor selects the SSE build, the one damaged above, so Load has
    // to go on to DefaultDLL.
    lmif::ProcessorInfo cpu{};
    cpu.features[2] = 1;
    cpu.processors = 1;
    lmif::LightmapAPIDLL::SetProcessorForTesting(&cpu);
    lmif::LightmapAPIDLL::SetBuildRootForTesting(Pyx::Utf8ToUtf16(dir.path().string()));
    {
        lmif::LightmapAPIDLL api;
        ASSERT_TRUE(api.Load(&os));
        EXPECT_EQ(api.GetLoadedPath(), Pyx::Utf8ToUtf16((dir / "Core/DefaultDLL/libLumencalc.so").string()));
    }
    // Builds are found beside the bridge library, whatever the current folder holds.
    lmif::LightmapAPIDLL::SetBuildRootForTesting(u"");
    const auto cwd = std::filesystem::current_path();
    // The stood-in processor is still set, so the SSE build is wanted again while the current
    // folder holds a damaged one under the same relative path.
    std::filesystem::current_path(dir.path());
    lmif::LightmapAPIDLL api;
    const bool loaded = api.Load(&os);
    // The current folder belongs to the whole process. It is restored before the ASSERT, since a
    // failure there would leave later tests in a temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(loaded);
    // A search from the end limited to position 0 is a prefix test: it gives 0 only if the path
    // starts with the bridge folder.
    EXPECT_EQ(api.GetLoadedPath().rfind(lmif::LightmapAPIDLL::BridgeFolder(), 0), 0u);
}

TEST_F(InProcess, RefusedCallsSlowAndHungBakesAndBadTextures) {
    lmif::LightmapAPIDLL api;
    ASSERT_TRUE(api.Load(&os));
    {
        // The fault is set before the interface is made, and the last argument 1 lets each block
        // replace the value of the block before.
        setenv("VELMORA_LUMENCALC_FAULT", "refuse:SetMaterial", 1);
        InterfacePtr i(api.CreateInterface(&os, 0));
        EXPECT_EQ(i->SetMaterial(Pyx::AnsiString("m"), Pyx::AnsiString(""), {}, {}, 1, 0), 0);
        Vector3 colour{1, 1, 1};
        // The light is still accepted, so the refusal touches only the call that was named. The
        // colour needs a variable because AddSpotLight takes it by non-const reference, which a
        // temporary cannot bind to.
        EXPECT_EQ(i->AddSpotLight({}, {0, -1, 0}, 5, colour, 1, 10, 20, 0), 1);
        // A bitmap without pixels is refused before the baker sees it.
        EXPECT_FALSE(i->SetTexture(Pyx::AnsiString("t"), Pyx::Bitmap()));
        EXPECT_EQ(i->AddSurfaceLight(nullptr, 3, {}, {}, 1, 1, 1), 0);
    }
    {
        setenv("VELMORA_LUMENCALC_FAULT", "slow", 1);
        InterfacePtr i(api.CreateInterface(&os, 0));
        FeedRoom(*i);
        i->StartLightmapping("slow");
        EXPECT_TRUE(WaitFinished(*i));
    }
    {
        setenv("VELMORA_LUMENCALC_FAULT", "hang", 1);
        InterfacePtr i(api.CreateInterface(&os, 0));
        FeedRoom(*i);
        i->StartLightmapping("hang");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(i->IsProcessFinished());
        EXPECT_FALSE(i->IsProcessCancelled());
        i->CancelProcess();
        bool cancelled = false;
        // Cancelling does not take effect at once, so the state is polled: 3000 rounds of 10 ms
        // allow about 30 seconds, and the loop ends as soon as the cancellation shows.
        for (int k = 0; k < 3000 && !cancelled; ++k) {
            cancelled = i->IsProcessCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(cancelled);
        Outputs out;
        out.Read(*i);
        EXPECT_EQ(out.maps.GetCount() + out.objects.GetCount() + out.polys.GetCount(), 0u)
            << "a cancelled bake gives nothing";
        i->DestroyProcess();
    }
}

// An interface whose back end is gone answers false, 0 or null and touches nothing.
struct Orphan : lmif::LightmapInterface {
    Orphan() : lmif::LightmapInterface(nullptr) {}
};

TEST(LightmapInterface, WithoutAnOwnerAnswersNothingAndTouchesNothing) {
    // Made with new because the reference count governs its life; the ReleaseReference at the end
    // must return 0, showing that no call took a further reference.
    auto* i = new Orphan();
    Vector3 v{1, 2, 3};
    Pyx::Bitmap b;
    // A bitmap with real pixels, so that SetTexture below fails for want of an owner and not
    // because the bitmap is empty.
    ASSERT_TRUE(b.Create(1, 1));
    EXPECT_FALSE(i->StartLightmapping("x"));
    EXPECT_FALSE(i->IsProcessFinished());
    EXPECT_FALSE(i->IsProcessCancelled());
    i->CancelProcess();
    i->DestroyProcess();
    EXPECT_EQ(i->GetOptions(), nullptr);
    EXPECT_EQ(i->GetProgress(0), 0);
    // The chain stops at the first true, so it passes only when every call was made and every one
    // answered false.
    EXPECT_FALSE(i->BeginObject() || i->EndObject() || i->SetObjectUserContext(i) ||
                 i->SetObjectLightmapResolution(1) || i->SetObjectTransformation(v, v, v) || i->BeginGroup() ||
                 i->EndGroup() || i->SetGroupMaterial(1) || i->SetGroupUserContext(i) || i->BeginPoly(3) ||
                 i->EndPoly() || i->SetPolyVertex(0, v, v, {}, 0) || i->SetTexture(Pyx::AnsiString("t"), b));
    EXPECT_EQ(i->SetMaterial(Pyx::AnsiString("m"), Pyx::AnsiString(""), v, v, 1, 0), 0);
    EXPECT_EQ(i->AddSpotLight(v, v, 1, v, 1, 1, 1, 0), 0);
    EXPECT_EQ(i->AddOmniLight(v, v, 1, 1, 0), 0);
    EXPECT_EQ(i->AddSurfaceLight(&v, 1, v, v, 1, 1, 1), 0);
    Outputs out;
    // A map held beforehand must survive Read: without an owner the arrays are neither filled nor
    // cleared.
    out.maps.Add(b);
    out.Read(*i);
    EXPECT_EQ(out.maps.GetCount(), 1u);
    EXPECT_EQ(out.objects.GetCount() + out.groups.GetCount() + out.polys.GetCount() + out.lightmaps.GetCount(), 0u);
    EXPECT_EQ(i->ReleaseReference(), 0);
}

TEST(LightmapLoader, OneLoaderThatKeepsOnlyABackEndThatLoaded) {
    EXPECT_EQ(lmif::lmInterfaceEventNames::ServerExeFailureEvent, Pyx::PString(u"lmIfaceServerExeFailure"));
    lmif::LightmapLoader* loader = lmif::LightmapLoader::Get();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(lmif::LightmapLoader::Get(), loader);
    // The loader is one object for the whole process and keeps its back end, so this holds only
    // while nothing has loaded through it earlier. For the same reason the failing loads below
    // must come before the one that succeeds.
    EXPECT_EQ(loader->GetLightmapAPI(), nullptr);
    Pyx::OS os;
    // Without "nolumenhost" the server back end is chosen; it does not start here
    // (no such program), and nothing is loaded in process instead.
    os.GetOptions().Init(u"test", u"-lmForceSSE -lumenhost=/nonexistent/Lumenhost");
    EXPECT_FALSE(loader->Load(&os));
    EXPECT_EQ(loader->GetLightmapAPI(), nullptr);
    // A build that does not load leaves nothing behind.
    os.GetOptions().Init(u"test", u"-NoLumenHost=0 -lmDllPath=/nonexistent");
    EXPECT_FALSE(loader->Load(&os));
    EXPECT_EQ(loader->GetLightmapAPI(), nullptr);
    // The option counts by being present, in any letter case: even with the value 0 it selects the
    // in-process back end, as the cast below confirms.
    os.GetOptions().Init(u"test", u"-NoLumenHost=0");
    ASSERT_TRUE(loader->Load(&os));
    lmif::LightmapAPI* api = loader->GetLightmapAPI();
    ASSERT_NE(dynamic_cast<lmif::LightmapAPIDLL*>(api), nullptr);
    // Loading again changes nothing.
    os.GetOptions().Init(u"test", u"");
    // These options alone would choose the server back end, so getting the same pointer shows that
    // a loaded back end is kept without a new choice.
    EXPECT_TRUE(loader->Load(&os));
    EXPECT_EQ(loader->GetLightmapAPI(), api);
    InterfacePtr i(api->CreateInterface(&os, 1));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetOwner(), api);
}

}  // namespace
