/*
 * Tests the store through its public calls and, where those cannot show enough, through the raw
 * file or DecodeRegistry. Each store test makes a ScopedFolders before RegistryStore::Default, so
 * the default folder is the temporary one and starts without values. The cases cover round trips,
 * naming rules, damaged and foreign file contents, and several processes writing to one root; the
 * decoder is also fed malformed text directly.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"
#include "platform/RegistryFile.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::platform {

// GoogleTest finds this through the namespace of RegStatus, so it has to stay outside the unnamed
// namespace below. Failures then show the status as words instead of a number.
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

    // The last text is built with its length of 10, because without it the constructor would stop
    // at the NUL and only "nul" would be tested.
    const std::u16string texts[] = {
        u"",  // empty, still present
        u"plain",
        u"C:\\Program Files\\Velmora\\velmora.exe",
        u"tab\there\r\nnew line 100% \u00e9\u4e2d\U0001F600",
        std::u16string(u"nul\0inside", 10),
    };
    int i = 0;
    for (const auto& text : texts) {
        // Gives Value0, Value1 and so on; a single digit is enough for up to ten texts.
        std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + i++));
        ASSERT_EQ(reg->SetString(RegistryRoot::CurrentUser, kKey, name, text), RegStatus::Ok);
        // The starting text differs from every row, so a read that reports Ok without filling it
        // in fails, which matters most for the empty text.
        std::u16string got = u"sentinel";
        ASSERT_EQ(reg->GetString(RegistryRoot::CurrentUser, kKey, name, got), RegStatus::Ok);
        EXPECT_EQ(got, text);
    }
    std::u16string got = u"unchanged";
    // A missing value must leave the caller's variable alone, so a default put there beforehand
    // survives.
    EXPECT_EQ(reg->GetString(RegistryRoot::CurrentUser, kKey, u"Never", got), RegStatus::ValueMissing);
    EXPECT_EQ(got, u"unchanged");
}

TEST(Registry, DwordsRoundTripAndTypesStayApart) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    // Zero must stay distinct from missing, and the two largest numbers have the top bit set,
    // which a signed conversion could mangle.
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
    // The type changes in both directions: the name held a DWORD above and now holds a string, so
    // the DWORD read is the one refused.
    uint32_t dword = 0;
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", dword), RegStatus::WrongType);
}

TEST(Registry, KeysAndNamesAndRoots) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"Software\\velmoraLauncher\\velmoraLauncher\\Settings",
                            u"OpenFile", u"a.kvrlink"),
              RegStatus::Ok);
    // A key made without values, in the other root, lets the table tell an empty key from an
    // absent one.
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
    // The rows only read, so their order does not matter and they all see the two keys made above.
    for (const auto& c : cases) {
        std::u16string got;
        EXPECT_EQ(reg.GetString(c.root, c.key, c.name, got), c.expected) << Pyx::N(c.key) << " / " << Pyx::N(c.name);
    }
    // Writing applies the same path rules as reading, so a malformed key cannot reach the file.
    EXPECT_EQ(reg.SetDword(RegistryRoot::CurrentUser, u"a\\\\b", u"x", 1), RegStatus::BadName);

    // The name keeps the case first written.
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"software\\velmoralauncher\\velmoralauncher\\settings",
                            u"OPENFILE", u"b"),
              RegStatus::Ok);
    // The raw file is read because lookups ignore case and could not show which spelling was kept.
    // The key and the name are those of the first write, and only the text "b" is new.
    std::string file = ReadFile(folders.registry() / "HKEY_CURRENT_USER.reg");
    EXPECT_NE(file.find("K\tSoftware\\velmoraLauncher\\velmoraLauncher\\Settings\nS\tOpenFile\tb\n"), std::string::npos)
        << file;
}

TEST(Registry, DeleteValue) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, kKey, u"A", u"1"), RegStatus::Ok);
    // The value was written as "A", so this also checks that deleting ignores case.
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, kKey, u"a"), RegStatus::Ok);
    // The key outlives its last value; otherwise this would answer KeyMissing.
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, kKey, u"A"), RegStatus::ValueMissing);
    EXPECT_EQ(reg.DeleteValue(RegistryRoot::CurrentUser, u"Software\\None", u"A"), RegStatus::KeyMissing);
    std::u16string got;
    EXPECT_EQ(reg.GetString(RegistryRoot::CurrentUser, kKey, u"A", got), RegStatus::ValueMissing);
}

TEST(Registry, NothingStoredYetCreatesNothing) {
    ScopedFolders folders;
    // Takes away the folder ScopedFolders made, to stand for a user who has never saved a setting.
    fs::remove(folders.registry());
    RegistryStore reg = *RegistryStore::Default();
    uint32_t v = 0;
    // A missing folder reads as an empty store, not as an I/O error.
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", v), RegStatus::KeyMissing);
    // Reading must not create the folder, not even for the sake of the lock file.
    EXPECT_FALSE(fs::exists(folders.registry()));
}

TEST(Registry, DamagedFileIsReportedAndNeverOverwritten) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    // The name field ends inside an escape: the line is split at TABs first, which leaves
    // "broken%4" with one digit after the percent sign.
    const std::string damaged = "VelmoraRegistry 1\nK\tSoftware\nS\tbroken%4\tx\n";
    WriteFile(folders.registry() / "HKEY_CURRENT_USER.reg", damaged);
    std::u16string got;
    EXPECT_EQ(reg.GetString(RegistryRoot::CurrentUser, u"Software", u"x", got), RegStatus::Corrupt);
    // The write stops when decoding fails, before its change is applied. Starting from empty data
    // instead would replace whatever could still be rescued from the file.
    EXPECT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"Software", u"x", u"y"), RegStatus::Corrupt);
    EXPECT_EQ(ReadFile(folders.registry() / "HKEY_CURRENT_USER.reg"), damaged);
    // The other root is unaffected.
    EXPECT_EQ(reg.SetString(RegistryRoot::LocalMachine, u"Software", u"x", u"y"), RegStatus::Ok);
}

TEST(Registry, ForeignBytesSurviveUnrelatedChanges) {
    // Bytes that are not UTF-8, as another writer may leave them, raw or escaped,
    // in a key, a name and a value. Each reads with U+FFFD in their place and
    // is written back unchanged when another value is set.
    const struct {
        // Some literals are split after \x80 because a hexadecimal escape takes in every
        // hexadecimal digit that follows, and "b" is one.
        const char* what;
        std::string stored;      // the value field as found in the file
        // Differs from the stored field only in the last row, where the escape %FF stands for a
        // single byte.
        std::string valueBytes;  // what it stands for
        // One U+FFFD is expected for each byte of the overlong slash and of the encoded surrogate,
        // not one for the whole sequence.
        std::u16string reads;
    } rows[] = {
        {"a lone continuation byte", "a\x80" "b", "a\x80" "b", u"a\uFFFDb"},
        {"a cut sequence at the end", "ok\xC3", "ok\xC3", u"ok\uFFFD"},
        {"an overlong slash", "\xC0\xAF", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"an escaped byte", "%FFx", "\xFFx", u"\uFFFDx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedFolders folders;
        RegistryStore reg = *RegistryStore::Default();
        const fs::path file = folders.registry() / "HKEY_CURRENT_USER.reg";
        // The first key has foreign bytes in its path, its name and its text and is never touched
        // below; the second is the one that gets changed.
        WriteFile(file, "VelmoraRegistry 1\nK\tSoftware\\Other\xFF\nS\tName\xFE\t" + row.stored +
                            "\nK\tSoftware\\Velmora\nS\tHome\t" + row.stored + "\n");
        std::u16string got;
        ASSERT_EQ(reg.GetString(RegistryRoot::CurrentUser, u"Software\\Velmora", u"Home", got), RegStatus::Ok);
        EXPECT_EQ(got, row.reads);

        // Any change rewrites the whole file, so this puts the first key through a decode and an
        // encode.
        ASSERT_EQ(reg.SetDword(RegistryRoot::CurrentUser, u"Software\\Velmora", u"Unrelated", 7), RegStatus::Ok);
        // Replaces the foreign text itself, using another case of the name.
        ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, u"Software\\Velmora", u"home", u"\u00e9"), RegStatus::Ok);
        // Decoded directly because the store's own calls give only the readable text, not the kept
        // bytes.
        auto data = DecodeRegistry(ReadFile(file));
        ASSERT_TRUE(data.has_value());
        ASSERT_EQ(data->keys.size(), 2u);
        EXPECT_EQ(data->keys[0].storedPath, "Software\\Other\xFF");
        ASSERT_EQ(data->keys[0].values.size(), 1u);
        EXPECT_EQ(data->keys[0].values[0].storedName, "Name\xFE");
        // The escaped row is compared with the byte it stands for, since fields are unescaped
        // before they are kept.
        EXPECT_EQ(data->keys[0].values[0].storedText, row.valueBytes);
        // A value set again takes the new text; the name keeps its first spelling.
        ASSERT_EQ(data->keys[1].values.size(), 2u);
        // "Home" is still first although "Unrelated" was added before it was set again: replacing
        // a value keeps its place.
        EXPECT_EQ(data->keys[1].values[0].name, u"Home");
        EXPECT_EQ(data->keys[1].values[0].text, u"\u00e9");
        // The old bytes must be gone, because the encoder prefers them and would write them
        // instead of the new text.
        EXPECT_EQ(data->keys[1].values[0].storedText, "");
    }
}

TEST(Registry, TextsWithoutAUtf8FormAreRefusedAndChangeNothing) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    // Puts a valid file in place, so that "nothing changed" can be checked byte for byte.
    ASSERT_EQ(reg.SetString(RegistryRoot::CurrentUser, kKey, u"Kept", u"v"), RegStatus::Ok);
    const fs::path file = folders.registry() / "HKEY_CURRENT_USER.reg";
    const std::string before = ReadFile(file);
    const std::u16string lone(1, char16_t(0xD800)), reversed = {char16_t(0xDC00), char16_t(0xD800)};
    const struct {
        const char* what;
        std::u16string key, name, value;
        RegStatus expected;
    } rows[] = {
        {"unpaired high surrogate in the value", std::u16string(kKey), u"V", u"a" + lone, RegStatus::BadValue},
        {"surrogates in the wrong order", std::u16string(kKey), u"V", reversed, RegStatus::BadValue},
        {"in the name", std::u16string(kKey), u"N" + lone, u"v", RegStatus::BadName},
        {"in the key", u"Software\\" + lone, u"V", u"v", RegStatus::BadName},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(reg.SetString(RegistryRoot::CurrentUser, row.key, row.name, row.value), row.expected) << row.what;
        // Checked after every row, so a refusal that still rewrote the file is pinned to the row
        // that caused it.
        EXPECT_EQ(ReadFile(file), before) << row.what;
    }
    // CreateKey has no value to check and must refuse the path by itself.
    EXPECT_EQ(reg.CreateKey(RegistryRoot::CurrentUser, u"Software\\" + lone), RegStatus::BadName);
    EXPECT_EQ(ReadFile(file), before);
}

TEST(Registry, AnEmptyFileIsAnEmptyStore) {
    ScopedFolders folders;
    RegistryStore reg = *RegistryStore::Default();
    const fs::path file = folders.registry() / "HKEY_CURRENT_USER.reg";
    WriteFile(file, "");
    uint32_t v = 0;
    // An empty file gives KeyMissing like a missing one, not Corrupt, although the decoder on its
    // own refuses an empty text.
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", v), RegStatus::KeyMissing);
    // The first save over the empty file must write the header too, or the read that follows would
    // find it damaged.
    ASSERT_EQ(reg.SetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", 9), RegStatus::Ok);
    EXPECT_EQ(reg.GetDword(RegistryRoot::CurrentUser, kKey, u"KVRLanguage", v), RegStatus::Ok);
    EXPECT_EQ(v, 9u);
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
    // The text itself is the failure message, so the offending row can be told from the output.
    for (const char* text : bad) EXPECT_FALSE(DecodeRegistry(text).has_value()) << text;

    // Two edge cases that are valid: a string with an empty third field, and a last line without a
    // line feed.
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
    // Gives 100 values in one key of one file. As each save replaces the whole file, a single
    // writer working from old data would drop values that others had just added.
    constexpr int kWriters = 4, kEach = 25;
    std::vector<Process> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each child gets its own name prefix ("w0_", "w1_" and so on), so a missing value can
        // only be a lost update and not an overwritten name.
        auto p = Process::Start(VELMORA_PLATFORM_CHILD, {"reg-set", "w" + std::to_string(w) + "_", std::to_string(kEach)});
        ASSERT_TRUE(p.ok());
        // All writers are started before the first is waited for, so that their saves can overlap.
        writers.push_back(std::move(*p));
    }
    for (auto& p : writers) EXPECT_EQ(p.Wait(std::chrono::seconds(60)), 0);
    RegistryStore reg = *RegistryStore::Default();
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kEach; ++i) {
            // Lies outside the expected 0 to 24, so a variable that was never filled in cannot
            // pass for a stored value.
            uint32_t v = 999;
            // Must match the names the child writes: the prefix followed by the index, with the
            // index as the value, so "w2_7" holds 7.
            std::u16string name = Pyx::W("w" + std::to_string(w) + "_" + std::to_string(i));
            ASSERT_EQ(reg.GetDword(RegistryRoot::CurrentUser, u"Software\\Velmora\\Race", name, v), RegStatus::Ok)
                << Pyx::N(name);
            EXPECT_EQ(v, uint32_t(i));
        }
    }
}

}  // namespace
}  // namespace velmora::platform
