#include "launcher/UpdateManifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "launcher/testdata/TestSigner.h"
#include "platform/Process.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

constexpr char kManifest[] = R"(<?xml version="1.0"?>
<KVRLauncher>
  <Page url="start/"/>
  <Config url="https://updates.example/files/"/>
  <KVRFtpParameters><p servername="ftp.example" username="" password="s3cret" disabled="yes"/></KVRFtpParameters>
  <KVRLauncherPatch>
    <a name="L1.exe" version="5.0.0.9" oldversion="" crc32="ff"/>
    <b name="L2.exe" version="5.0.0.9" oldversion="" crc32="1"/>
    <c name="L3.exe" version="5.0.0.10" oldversion="" crc32="2"/>
    <d name="L4.exe" version="" oldversion="5.0.0.1" crc32="3"/>
    <e name="L5.exe" version="5.0.0.0" oldversion="5.0.0.99" crc32="4"/>
  </KVRLauncherPatch>
  <KVRLauncherPatch><x name="ignored" version="9" oldversion=""/></KVRLauncherPatch>
  <KVRArbitraryExe><only name="Once.exe" crc32="0xDEADBEEF"/><second name="no.exe"/></KVRArbitraryExe>
  <KVRPatch>
    <p name="A.rtp" version="5.1" oldversion="5.0" url="" crc32="10"/>
    <p name="B.rtp" version="5.3" oldversion="5.0" url="notes.html" crc32="zz"/>
    <p name="C.rtp" version="5.2" oldversion="5.0" url="x"/>
    <p name="D.rtp" version="9.9" oldversion="4.0"/>
  </KVRPatch>
  <KVRClearDB clearDB="2026-12-01"/>
</KVRLauncher>)";

std::u16string Resolve(std::u16string_view url) { return u"http://base/" + std::u16string(url); }

TEST(UpdateManifest, ReadersChooseEntriesFromAFullManifest) {
    UpdateManifest m;
    ASSERT_TRUE(m.Parse(kManifest));
    EXPECT_EQ(m.RootName(), u"KVRLauncher");
    EXPECT_EQ(m.PageUrl(), u"start/");
    EXPECT_EQ(m.ConfigUrl(), u"https://updates.example/files/");

    struct Case {
        std::u16string launcher, name;
    } launcherCases[] = {
        {u"5.0.0.8", u"L1.exe"},   // the first of two equal newer versions; 5.0.0.10 sorts before 5.0.0.9
        {u"5.0.0.9", u""},         // an equal version is never newer
        {u"5.0.0.1", u"L1.exe"},   // an oldversion match with an empty version never wins
        {u"5.0.0.99", u"L5.exe"},  // an oldversion match is taken even when not newer than the launcher
        {u"6", u""},
    };
    for (const auto& c : launcherCases) {
        PatchInfo p = m.FindLauncherPatch(c.launcher);
        EXPECT_EQ(p.name, c.name);
        EXPECT_TRUE(p.url.empty());
    }
    EXPECT_EQ(m.FindLauncherPatch(u"5.0.0.8").crc32, 0xFFu);

    EXPECT_EQ(m.CountMainPatches(u"5.0"), 3u);
    EXPECT_EQ(m.CountMainPatches(u"5.1"), 0u);
    PatchInfo main = m.FindMainPatch(u"5.0", Resolve);
    EXPECT_EQ(main.name, u"B.rtp");
    EXPECT_EQ(main.version, u"5.3");
    EXPECT_EQ(main.oldversion, u"5.0");
    EXPECT_EQ(main.url, u"http://base/notes.html");
    EXPECT_EQ(main.crc32, 0u);  // "zz": no check
    EXPECT_TRUE(m.FindMainPatch(u"3.0", Resolve).name.empty());

    PatchInfo once = m.FindRunOnceProgram();
    EXPECT_EQ(once.name, u"Once.exe");
    EXPECT_EQ(once.crc32, 0xDEADBEEFu);

    FtpParameters ftp = m.ReadFtpParameters();
    EXPECT_EQ(ftp.server, u"ftp.example");
    EXPECT_TRUE(ftp.user.empty());
    EXPECT_EQ(ftp.password, u"s3cret");
    EXPECT_EQ(ftp.disabled, 0);  // only "true" exactly disables
    EXPECT_EQ(m.ClearDBToken(), u"2026-12-01");
}

TEST(UpdateManifest, DocumentsThatYieldNothing) {
    const char* cases[] = {
        ("<Other><KVRPatch><p name=\"A\" version=\"2\" oldversion=\"1\"/></KVRPatch>"
         "<KVRArbitraryExe><e name=\"x.exe\"/></KVRArbitraryExe><KVRClearDB clearDB=\"t\"/></Other>"),
        "<KVRLauncher><KVRPatch><p name=\"A\" version=\"2\" oldversion=\"1\"/>",  // broken
        "<!-- only a comment -->",
        "",
        "<KVRLauncher><KVRArbitraryExe/><KVRFtpParameters/></KVRLauncher>",
    };
    for (const char* text : cases) {
        UpdateManifest m;
        m.Parse(text);
        EXPECT_TRUE(m.FindLauncherPatch(u"0").name.empty()) << text;
        EXPECT_EQ(m.CountMainPatches(u"1"), 0u) << text;
        EXPECT_TRUE(m.FindMainPatch(u"1", Resolve).name.empty()) << text;
        EXPECT_TRUE(m.FindRunOnceProgram().name.empty()) << text;
        EXPECT_FALSE(m.ReadFtpParameters().any()) << text;
        EXPECT_TRUE(m.ClearDBToken().empty()) << text;
        EXPECT_TRUE(m.PageUrl().empty()) << text;
    }
    UpdateManifest broken;
    EXPECT_FALSE(broken.Parse("<KVRLauncher><Page url=\"a\">"));
    EXPECT_TRUE(broken.RootName().empty());
}

TEST(UpdateManifest, Crc32TextAndChecksumRule) {
    struct {
        const char* text;
        uint32_t value;
    } crcs[] = {{"ff", 255}, {"0xFF", 255}, {"0XfF", 255}, {"", 0}, {"g1", 0}, {"cbf43926", 0xCBF43926},
                {"12z9", 0x12}, {"0x", 0}, {"123456789", 0xFFFFFFFF}, {"FFFFFFFF", 0xFFFFFFFF}};
    for (const auto& c : crcs) EXPECT_EQ(ParseCrc32Text(c.text), c.value) << c.text;

    struct {
        PatchInfo entry;
        bool mayRun;
    } runs[] = {{{u"setup.exe", {}, {}, {}, 0}, false}, {{u"SETUP.EXE", {}, {}, {}, 0}, false},
                {{u"setup.exe", {}, {}, {}, 7}, true},  {{u"patch.rtp", {}, {}, {}, 0}, true},
                {{u"ex", {}, {}, {}, 0}, true}};
    for (const auto& c : runs) EXPECT_EQ(MayRun(c.entry), c.mayRun);
}

TEST(UpdateManifest, DetachedSignature) {
    TestSigner signer, other;
    ASSERT_NE(signer.key, nullptr);
    std::string manifest = kManifest;
    std::string sig = signer.Sign(manifest);
    std::string tampered = manifest;
    tampered[tampered.find("5.3")] = '9';
    std::string rsaPem = "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n";
    struct {
        std::string manifest, signature, key;
        bool ok;
    } cases[] = {
        {manifest, sig, signer.Pem(), true},
        {manifest, sig, signer.RawBase64(), true},
        {tampered, sig, signer.Pem(), false},
        {manifest, sig, other.Pem(), false},
        {manifest, sig.substr(0, 63), signer.Pem(), false},
        {manifest, std::string(64, '\0'), signer.Pem(), false},
        {manifest, sig, rsaPem, false},
        {manifest, sig, "", false},
        {manifest, sig, "c2hvcnQ=", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VerifyManifestSignature(c.manifest, c.signature, c.key), c.ok);
}

// The signing tool writes "<file>.sig" beside each file it is given: what the
// launcher verifies with the public key.
TEST(UpdateManifest, SigningToolSignsManifestsAndFiles) {
    velmora::testing::TempDir dir;
    TestSigner signer;
    velmora::testing::WriteFile(dir / "key.pem", signer.PrivatePem());
    std::string patch(70000, '\0');
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<char>(i * 13);
    velmora::testing::WriteFile(dir / "KVRLauncher_5.0.0.1.xml", kManifest);
    velmora::testing::WriteFile(dir / "main.rtp", patch);
    auto tool = platform::Process::Start(VELMORA_SIGNUPDATE, {(dir / "key.pem").string(), (dir / "KVRLauncher_5.0.0.1.xml").string(),
                                                              (dir / "main.rtp").string()});
    ASSERT_TRUE(tool.ok());
    EXPECT_EQ(tool->Wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(VerifyManifestSignature(kManifest, velmora::testing::ReadFile(dir / "KVRLauncher_5.0.0.1.xml.sig"), signer.Pem()));
    EXPECT_TRUE(VerifyManifestSignature(patch, velmora::testing::ReadFile(dir / "main.rtp.sig"), signer.Pem()));
    // Not a private Ed25519 key: nothing is signed.
    auto refused = platform::Process::Start(VELMORA_SIGNUPDATE, {(dir / "main.rtp").string(), (dir / "main.rtp").string()});
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->Wait(std::chrono::seconds(60)), 2);
}

}  // namespace
}  // namespace velmora::launcher
