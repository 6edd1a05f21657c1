/*
 * Checks the manifest readers, the checksum text rules, signature verification and the signing
 * tool. One full manifest, kManifest, serves the reader test as input and the signature tests as
 * the bytes to sign. The tool test runs the real program as a child process in a temporary folder
 * and verifies its output with the same functions the library offers. Its steps build on each
 * other's files and must keep their order.
 */
#include "launcher/UpdateManifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/testdata/TestSigner.h"
#include "platform/Process.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

// The entries are arranged so that document order, text comparison and empty attributes each
// decide some answer. Changing a version or adding an entry shifts the expected values below.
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
    <p name="B.rtp" version="5.3" oldversion="5.0" url="notes.html" crc32="zz" sha256="BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"/>
    <p name="C.rtp" version="5.2" oldversion="5.0" url="x"/>
    <p name="D.rtp" version="9.9" oldversion="4.0"/>
  </KVRPatch>
  <KVRClearDB clearDB="2026-12-01"/>
</KVRLauncher>)";

// The prefix makes it visible in the result that the callback ran.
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
    // For "6" the one version that sorts higher is "9" in the second KVRLauncherPatch group, so
    // the empty answer also shows that this group is not read.
    for (const auto& c : launcherCases) {
        PatchInfo p = m.FindLauncherPatch(c.launcher);
        EXPECT_EQ(p.name, c.name);
        EXPECT_TRUE(p.url.empty());
    }
    EXPECT_EQ(m.FindLauncherPatch(u"5.0.0.8").crc32, 0xFFu);

    // A, B and C are counted; D has another oldversion, although its version is the highest of
    // all.
    EXPECT_EQ(m.CountMainPatches(u"5.0"), 3u);
    EXPECT_EQ(m.CountMainPatches(u"5.1"), 0u);
    // A is taken first with 5.1, B replaces it with 5.3, and C with 5.2 comes too late to win.
    PatchInfo main = m.FindMainPatch(u"5.0", Resolve);
    EXPECT_EQ(main.name, u"B.rtp");
    EXPECT_EQ(main.version, u"5.3");
    EXPECT_EQ(main.oldversion, u"5.0");
    EXPECT_EQ(main.url, u"http://base/notes.html");
    EXPECT_EQ(main.crc32, 0u);  // "zz": no check
    // The manifest spells this digest with two capitals at the start, so the comparison holds only
    // after lower-casing.
    EXPECT_EQ(main.sha256, Sha256::Of("abc"));  // kept in lower case
    EXPECT_TRUE(m.FindMainPatch(u"3.0", Resolve).name.empty());

    PatchInfo once = m.FindRunOnceProgram();
    // The group's second child is never looked at.
    EXPECT_EQ(once.name, u"Once.exe");
    EXPECT_EQ(once.crc32, 0xDEADBEEFu);
    EXPECT_EQ(once.sha256, "");

    FtpParameters ftp = m.ReadFtpParameters();
    EXPECT_EQ(ftp.server, u"ftp.example");
    // username="" reads the same as a missing attribute.
    EXPECT_TRUE(ftp.user.empty());
    EXPECT_EQ(ftp.password, u"s3cret");
    EXPECT_EQ(ftp.disabled, 0);  // only "true" exactly disables
    EXPECT_EQ(m.ClearDBToken(), u"2026-12-01");
}

TEST(UpdateManifest, DocumentsThatYieldNothing) {
    // The first text is well formed and holds entries that the queries below would match, so only
    // its root tag keeps them out. The last has the right root but groups without children.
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
        // The result is not checked here because the table mixes texts that load with texts that
        // do not.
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
    // The opening tag was there to read, but a failed load hides the root as well.
    EXPECT_TRUE(broken.RootName().empty());
}

TEST(UpdateManifest, Crc32TextAndChecksumRule) {
    struct {
        const char* text;
        uint32_t value;
    } crcs[] = {{"ff", 255}, {"0xFF", 255}, {"0XfF", 255}, {"", 0}, {"g1", 0}, {"cbf43926", 0xCBF43926},
                {"12z9", 0x12}, {"0x", 0}, {"123456789", 0xFFFFFFFF}, {"FFFFFFFF", 0xFFFFFFFF}};
    // "123456789" passes 32 bits at its ninth digit and saturates, while "FFFFFFFF" is the largest
    // value that fits and comes out the same. "0x" alone leaves no digits and gives 0.
    for (const auto& c : crcs) EXPECT_EQ(ParseCrc32Text(c.text), c.value) << c.text;

    struct {
        PatchInfo entry;
        bool mayRun;
    } runs[] = {{{u"setup.exe", {}, {}, {}, 0, {}}, false}, {{u"SETUP.EXE", {}, {}, {}, 0, {}}, false},
                {{u"setup.exe", {}, {}, {}, 7, {}}, true},  {{u"patch.rtp", {}, {}, {}, 0, {}}, true},
                {{u"ex", {}, {}, {}, 0, {}}, true}};
    for (const auto& c : runs) EXPECT_EQ(MayRun(c.entry), c.mayRun);
}

TEST(UpdateManifest, DetachedSignature) {
    TestSigner signer, other;
    ASSERT_NE(signer.key, nullptr);
    std::string manifest = kManifest;
    std::string sig = signer.SignManifest(manifest);
    std::string tampered = manifest;
    // Turns 5.3 into 9.3: one byte differs, and the text stays well-formed XML of the same length.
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
    // Both forms of the signer's public key are accepted. Each refused row changes just one of
    // manifest, signature and key from the first row, so a failure points at that part.
    for (const auto& c : cases) EXPECT_EQ(VerifyManifestSignature(c.manifest, c.signature, c.key), c.ok);
}

// The signing tool writes "<file>.sig" beside each file it is given, in the
// domain of its kind: what the launcher verifies with the public key. It takes
// only a key its owner alone may read, replaces a ".sig" whole (a failed
// signing leaves the old one) and never writes through a link there.
TEST(UpdateManifest, SigningToolSignsManifestsAndFiles) {
    velmora::testing::TempDir dir;
    TestSigner signer;
    velmora::testing::WriteFile(dir / "key.pem", signer.PrivatePem());
    // Sets the mode outright, so the key is accepted whatever permissions WriteFile left on it.
    std::filesystem::permissions(dir / "key.pem", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string patch(70000, '\0');
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<char>(i * 13);
    velmora::testing::WriteFile(dir / "KVRLauncher_5.0.0.1.xml", kManifest);
    velmora::testing::WriteFile(dir / "main.rtp", patch);
    // A link where the signature goes: replaced, its target left as it was.
    velmora::testing::WriteFile(dir / "elsewhere", "not a signature");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "main.rtp.sig");
    // Gives the tool's exit code, or -1 when it did not start or gave no code within 60 seconds.
    // No expectation below uses -1, so such a run always fails its check.
    auto run = [&](const std::vector<std::string>& args) {
        auto tool = platform::Process::Start(VELMORA_SIGNUPDATE, args);
        EXPECT_TRUE(tool.ok());
        auto code = tool ? tool->Wait(std::chrono::seconds(60)) : std::nullopt;
        return code ? *code : -1;
    };
    EXPECT_EQ(run({"manifest", (dir / "key.pem").string(), (dir / "KVRLauncher_5.0.0.1.xml").string()}), 0);
    EXPECT_EQ(run({"file", (dir / "key.pem").string(), (dir / "main.rtp").string()}), 0);
    EXPECT_TRUE(VerifyManifestSignature(kManifest, velmora::testing::ReadFile(dir / "KVRLauncher_5.0.0.1.xml.sig"), signer.Pem()));
    // A file's signature is checked against its name and SHA-256, not its bytes, so the name here
    // must be the one the tool was given.
    EXPECT_TRUE(VerifyFileSignature(u"main.rtp", Sha256::Of(patch), velmora::testing::ReadFile(dir / "main.rtp.sig"), signer.Pem()));
    // Reading the signature would follow a link just as well, so the link's replacement needs a
    // check of its own.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "main.rtp.sig"));
    EXPECT_EQ(velmora::testing::ReadFile(dir / "elsewhere"), "not a signature");
    // Kept for the comparison at the end, after the refused and failed runs.
    const std::string signature = velmora::testing::ReadFile(dir / "main.rtp.sig");
    // Exit code 2 stands for a bad key or bad arguments, 1 for an input that could not be signed.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
    } refused[] = {
        {"not a private Ed25519 key", {"file", (dir / "main.rtp").string(), (dir / "main.rtp").string()}, 2},
        {"no kind", {(dir / "key.pem").string(), (dir / "main.rtp").string()}, 2},
        {"a file that cannot be read", {"file", (dir / "key.pem").string(), (dir / "missing.rtp").string()}, 1},
        {"a folder", {"manifest", (dir / "key.pem").string(), dir.path().string()}, 1},
    };
    for (const Case& c : refused) EXPECT_EQ(run(c.args), c.exit) << c.what;
    // A key that group or others may read is refused before anything is signed.
    for (auto readable : {std::filesystem::perms::group_read, std::filesystem::perms::others_read}) {
        // Each permission is added alone and taken away again at the end of the pass, so the
        // second pass tests others_read by itself and the last run below gets past the key check.
        std::filesystem::permissions(dir / "key.pem", readable, std::filesystem::perm_options::add);
        // Ed25519 gives the same signature for the same input, so the content changes here;
        // otherwise a signing that went through unnoticed would leave an identical ".sig".
        velmora::testing::WriteFile(dir / "main.rtp", patch + "changed");
        EXPECT_EQ(run({"file", (dir / "key.pem").string(), (dir / "main.rtp").string()}), 2);
        std::filesystem::permissions(dir / "key.pem", readable, std::filesystem::perm_options::remove);
    }
    // A signing that fails leaves the signature there as it was.
    std::filesystem::remove(dir / "main.rtp");
    // A folder under the same name makes the input unreadable while the ".sig" path stays the
    // same.
    std::filesystem::create_directory(dir / "main.rtp");
    EXPECT_EQ(run({"file", (dir / "key.pem").string(), (dir / "main.rtp").string()}), 1);
    // Byte equality covers the two refused keys above as well as this failed run.
    EXPECT_EQ(velmora::testing::ReadFile(dir / "main.rtp.sig"), signature);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.rtp.sig"));
}

}  // namespace
}  // namespace velmora::launcher
