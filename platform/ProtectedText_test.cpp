/*
 * Exercises the protected text form against real key files. Each test makes a ScopedFolders first,
 * so the key path resolves below its application data folder and the first Protect call has to
 * make a fresh key. The stored text is then opened again, opened under wrong conditions, or
 * protected anew after the key file has been swapped for one that must be refused.
 */
#include "platform/ProtectedText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace protected_text = velmora::platform::protected_text;
using velmora::testing::ReadFile;
using velmora::testing::ScopedFolders;
using velmora::testing::WriteFile;

// Masks the file type bits away so the result compares directly with an octal mode such as 0600. A
// failed stat is recorded as a test failure and gives 0, since st starts zeroed.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(ProtectedText, RoundTripsUnderAPrivateKeyMadeOnFirstUse) {
    ScopedFolders folders;
    for (std::u16string plain : {std::u16string(u""), std::u16string(u"s3cret pass"), std::u16string(u"p\u00e4ss\u20ac\U0001F600")}) {
        auto stored = protected_text::Protect(plain, u"LoginPassword");
        ASSERT_TRUE(stored) << stored.status().message;
        EXPECT_TRUE(protected_text::IsProtected(*stored));
        // An empty text would be found at position 0 of any string, so for that case a control
        // character that base64 cannot contain is searched for instead.
        EXPECT_EQ(stored->find(plain.empty() ? u"\x01" : plain), std::u16string::npos);
        auto back = protected_text::Unprotect(*stored, u"LoginPassword");
        ASSERT_TRUE(back) << back.status().message;
        EXPECT_EQ(*back, plain);
    }
    auto key = protected_text::KeyFilePath();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->parent_path(), folders.appData() / "Velmora" / "Keys");
    EXPECT_EQ(ModeOf(*key), 0600u);
    EXPECT_EQ(ModeOf(key->parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(*key), 32u);
    // The same plain text twice gives two different stored texts (fresh nonce each time).
    EXPECT_NE(*protected_text::Protect(u"x", u"LoginPassword"), *protected_text::Protect(u"x", u"LoginPassword"));
}

TEST(ProtectedText, StoredTextsThatMustNotOpen) {
    ScopedFolders folders;
    auto stored = protected_text::Protect(u"hunter2", u"LoginPassword");
    ASSERT_TRUE(stored);
    std::u16string flipped = *stored;
    // Character 20 of the base64 starts at bit 120, which is byte 15 of the blob: past the 12
    // nonce bytes and inside the 7 bytes of cipher text.
    flipped[protected_text::kMarker.size() + 20] ^= 1;  // still base64, one bit of the blob changed
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string purpose;
    } cases[] = {
        {"other purpose", *stored, u"OtherKey"},
        {"altered", flipped, u"LoginPassword"},
        {"cut short", stored->substr(0, protected_text::kMarker.size() + 8), u"LoginPassword"},
        {"not base64", std::u16string(protected_text::kMarker) + u"!!!!", u"LoginPassword"},
        {"clear text", u"hunter2", u"LoginPassword"},
    };
    for (const Case& c : cases) EXPECT_FALSE(protected_text::Unprotect(c.text, c.purpose)) << c.what;

    // Another user's key (here: a new key after the old one is lost) does not open it.
    fs::remove(*protected_text::KeyFilePath());
    EXPECT_FALSE(protected_text::Unprotect(*stored, u"LoginPassword"));
}

TEST(ProtectedText, RefusesAKeyFileOthersCouldRead) {
    ScopedFolders folders;
    ASSERT_TRUE(protected_text::Protect(u"a", u"p"));
    fs::path key = *protected_text::KeyFilePath();
    // The bytes of a good key are the raw material for the cases below, so that each differs from
    // it in one respect.
    std::string before = ReadFile(key);

    struct Case {
        const char* what;
        std::string bytes;
        fs::perms perms;
    } cases[] = {
        {"readable by group and others", before, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
        {"wrong size", before.substr(0, 16), fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const Case& c : cases) {
        // The first case leaves a file without write permission, so the next one needs a new file
        // rather than a rewrite of the old.
        fs::remove(key);
        WriteFile(key, c.bytes);
        fs::permissions(key, c.perms);
        auto r = protected_text::Protect(u"secret", u"p");
        EXPECT_FALSE(r) << c.what;
        // The plain text is itself the word searched for, so a message quoting its input would be
        // caught.
        EXPECT_EQ(r.status().message.find("secret"), std::string::npos);
        EXPECT_EQ(ReadFile(key), c.bytes) << "a refused key file is left alone";
    }
    // A symbolic link in place of the key file is refused too.
    fs::remove(key);
    // The target holds the full key, so the refusal cannot come from a wrong size.
    WriteFile(folders.root() / "elsewhere.key", before);
    fs::create_symlink(folders.root() / "elsewhere.key", key);
    EXPECT_FALSE(protected_text::Protect(u"secret", u"p"));
}

}  // namespace
