#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"
#include "platform/RegistryFile.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::platform {

void PrintTo(RegStatus status, std::ostream* os) { *os << RegStatusText(status); }

namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::ScopedFolders;
using velmora::testing::WriteFile;

constexpr std::u16string_view kKey = u"Software\\Velmora\\Velmora";

TEST(Registry, StringsRoundTripAndEmptyIsNotMissing) {
    ScopedFolders folders;
    auto reg = RegistryStore::Default();
    ASSERT_TRUE(reg.ok());
    EXPECT_EQ(reg->folder(), folders.registry());

    const std::u16string texts[] = {
        u"",  // empty, still present
        u"plain",
        u"C:\\Program Files\\Velmora\\velmora.exe",
        u"tab\there\r\nnew line 100% \u00e9\u4e2d\U0001F600",
        std::u16string(u"nul\0inside", 10),
    };
    int i = 0;
    for (const auto& text : texts) {
        std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + i++));
        ASSERT_EQ(reg->SetString(RegistryRoot::CurrentUser, kKey, name, text), RegStatus::Ok);
        std::u16string got = u"sentinel";
        ASSERT_EQ(reg->GetString(RegistryRoot::CurrentUser, kKey, name, got), RegStatus::Ok);
        EXPECT_EQ(got, text);
    }
    std::u16string got = u"unchanged";
    EXPECT_EQ(reg->GetString(RegistryRoot::CurrentUser, kKey, u"Never", got), RegStatus::ValueMissing);
    EXPECT_EQ(got, u"unchanged");
}

TEST(Registry, DwordsRoundTripAndTypesStayApart) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    for (uint32_t v : {0u, 9u, 0x0C09u, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_EQ(reg.SetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", v), RegStatus::Ok);
        uint32_t got = 12345;
        ASSERT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", got), RegStatus::Ok);
        EXPECT_EQ(got, v);
    }
    std::u16string text;
    EXPECT_EQ(reg.GetString(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", text), RegStatus::WrongType);
    // A value changes type when written with the other type.
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", u"9"), RegStatus::Ok);
    uint32_t dword = 0;
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", dword), RegStatus::WrongType);
}

TEST(Registry, KeysAndNamesAndRoots) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"Software\\velmoraLauncher\\velmoraLauncher\\Settings",
                            u"OpenFile", u"a.kvrlink"),
              RegStatus::Ok);
    ASSERT_EQ(reg.CreateKey(RegistryRoot::LocalMachine, u"Software\\Empty"), RegStatus::Ok);

    struct Case {
        RegistryRoot root;
        std::u16string key, name;
        RegStatus expected;
    } cases[] = {
        // case-insensitive key and name, trailing backslash ignored
        {RegistryRoot::CurrentUser, u"SOFTWARE\\VelmoraLauncher\\velmoralauncher\\settings\\", u"openfile",
         RegStatus::Ok},
        // a key above a stored key exists; its values do not
        {RegistryRoot::CurrentUser, u"Software\\velmoraLauncher", u"OpenFile", RegStatus::ValueMissing},
        {RegistryRoot::CurrentUser, u"Software\\velmoraLaunch", u"OpenFile", RegStatus::KeyMissing},
        {RegistryRoot::CurrentUser, u"Software\\Other", u"OpenFile", RegStatus::KeyMissing},
        // the roots are separate stores
        {RegistryRoot::LocalMachine, u"Software\\velmoraLauncher\\velmoraLauncher\\Settings", u"OpenFile",
         RegStatus::KeyMissing},
        {RegistryRoot::LocalMachine, u"Software\\Empty", u"x", RegStatus::ValueMissing},
        // malformed paths
        {RegistryRoot::CurrentUser, u"\\Software", u"x", RegStatus::BadName},
        {RegistryRoot::CurrentUser, u"Software\\\\Velmora", u"x", RegStatus::BadName},
    };
    for (const auto& c : cases) {
        std::u16string got;
        EXPECT_EQ(reg.GetString(c.root, c.key, c.name, got), c.expected) << Pyx::N(c.key) << " / " << Pyx::N(c.name);
    }
    EXPECT_EQ(reg.SetDword(RegistryRoot::CurrentUser, u"a\\\\b", u"x", 1), RegStatus::BadName);

    // The name keeps the case first written.
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"software\\velmoralauncher\\velmoralauncher\\settings",
                            u"OPENFILE", u"b"),
              RegStatus::Ok);
    std::string file = ReadFile(folders.registry() / "HKEY_CURRENT_USER.reg");
    EXPECT_NE(file.find("K\tSoftware\\velmoraLauncher\\velmoraLauncher\\Settings\nS\tOpenFile\tb\n"), std::string::npos)
        << file;
}

TEST(Registry, DeleteValue) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, kKey, u"A", u"1"), RegStatus::Ok);
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, kKey, u"a"), RegStatus::Ok);
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, kKey, u"A"), RegStatus::ValueMissing);
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, u"Software\\None", u"A"), RegStatus::KeyMissing);
    std::u16string got;
    EXPECT_EQ(reg.GetString(RegistryRoot::CurrentUser, kKey, u"A", got), RegStatus::ValueMissing);
}

TEST(Registry, NothingStoredYetCreatesNothing) {
    ScopedFolders folders;
    fs::remove(folders.registry());
    RegistryStore reg = *RegistryStore::Default();
    uint32_t v = 0;
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", v), RegStatus::KeyMissing);
    EXPECT_FALSE(fs::exists(folders.registry()));
}

TEST(Registry, DamagedFileIsReportedAndNeverOverwritten) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    const std::string damaged = "VelmoraRegistry 1\nK\tSoftware\nS\tbroken%4\tx\n";
    WriteFile(folders.registry() / "HKEY_CURRENT_USER.reg", damaged);
    std::u16string got;
    EXPECT_EQ(reg.GetString(RegistryRoot::CurrentUser, u"Software", u"x", got), RegStatus::Corrupt);
    EXPECT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"Software", u"x", u"y"), RegStatus::Corrupt);
    EXPECT_EQ(ReadFile(folders.registry() / "HKEY_CURRENT_USER.reg"), damaged);
    // The other root is unaffected.
    EXPECT_EQ(reg.SetString(RegistryRoot::LocalMachine, u"Software", u"x", u"y"), RegStatus::Ok);
}

TEST(RegistryFile, DecoderRefusesMalformedText) {
    const char* bad[] = {
        "",                                      // no header
        "VelmoraRegistry 2\n",                   // unknown version
        "VelmoraRegistry 1\nS\tname\tvalue\n",   // value before any key
        "VelmoraRegistry 1\nK\n",                // key without path
        "VelmoraRegistry 1\nK\ta\tb\n",          // too many fields
        "VelmoraRegistry 1\nK\ta\nS\tn\n",       // too few fields
        "VelmoraRegistry 1\nK\ta\nD\tn\t1234567\n",    // DWORD not 8 digits
        "VelmoraRegistry 1\nK\ta\nD\tn\t1234567G\n",   // not hexadecimal
        "VelmoraRegistry 1\nK\ta\nS\tn\t%\n",    // cut escape
        "VelmoraRegistry 1\nK\ta\nS\tn\t%4\n",   // cut escape
        "VelmoraRegistry 1\nK\ta\nS\tn\t%zz\n",  // bad escape
        "VelmoraRegistry 1\nK\ta\rb\n",          // raw control byte
        "VelmoraRegistry 1\nX\ta\n",             // unknown record
        "VelmoraRegistry 1\nSS\tn\tv\n",         // malformed tag
    };
    for (const char* text : bad) EXPECT_FALSE(DecodeRegistry(text).has_value()) << text;

    auto ok = DecodeRegistry("VelmoraRegistry 1\nK\ta\nS\tn\t\nD\tm\tFFFFFFFF");
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(ok->keys.size(), 1u);
    ASSERT_EQ(ok->keys[0].values.size(), 2u);
    EXPECT_EQ(ok->keys[0].values[0].text, u"");
    EXPECT_EQ(ok->keys[0].values[1].dword, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace velmora::platform

namespace velmora::platform {
namespace {

TEST(Registry, WritersInSeveralProcessesLoseNothing) {
    velmora::testing::ScopedFolders folders;
    constexpr int kWriters = 4, kEach = 25;
    std::vector<Process> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto p = Process::Start(VELMORA_PLATFORM_CHILD, {"reg-set", "w" + std::to_string(w) + "_", std::to_string(kEach)});
        ASSERT_TRUE(p.ok());
        writers.push_back(std::move(*p));
    }
    for (auto& p : writers) EXPECT_EQ(p.Wait(std::chrono::seconds(60)), 0);
    RegistryStore reg = *RegistryStore::Default();
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kEach; ++i) {
            uint32_t v = 999;
            std::u16string name = Pyx::W("w" + std::to_string(w) + "_" + std::to_string(i));
            ASSERT_EQ(reg.GetDword(RegistryRoot::CurrentUser, u"Software\\Velmora\\Race", name, v), RegStatus::Ok)
                << Pyx::N(name);
            EXPECT_EQ(v, uint32_t(i));
        }
    }
}

}  // namespace
}  // namespace velmora::platform
