/*
 * Encrypts short texts with AES-256-GCM under a key kept in a file of the current user. Protect
 * turns the text into UTF-8, encrypts it, and returns the marker followed by Base64 of nonce,
 * ciphertext and tag; Unprotect takes the same steps backwards. Both get the key through LoadKey,
 * which makes the key file on first use. The purpose is authenticated but not stored, so a text
 * opens only with the purpose it was protected with.
 */
#include "platform/ProtectedText.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "platform/KnownFolders.h"

namespace velmora::platform::protected_text {
namespace fs = std::filesystem;
namespace {

// 32 bytes are the 256 bits of the AES key. 12 bytes is the default nonce length of GCM in
// OpenSSL, so the code never has to set one.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// The key, wiped from memory when it goes out of scope.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    // OPENSSL_cleanse is used because a plain memset on memory about to die may be optimised away.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Reads the key file when it is private to this user and exactly one key long.
Status ReadKey(const fs::path& file, Key& key) {
    // O_NOFOLLOW refuses a symbolic link in place of the file. The checks below use fstat on the
    // open descriptor, so they describe the very file that is then read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno("cannot open the key file " + file.string());
    struct stat st {};
    Status result;
    if (::fstat(fd, &st) != 0) {
        result = Status::FromErrno("cannot examine the key file " + file.string());
    } else if (!S_ISREG(st.st_mode)) {
        result = Status::Error(EPERM, "the key file " + file.string() + " is not a plain file");
    } else if (st.st_uid != ::geteuid()) {
        result = Status::Error(EPERM, "the key file " + file.string() + " belongs to another user");
    } else if ((st.st_mode & 077) != 0) {
        // Mode 0600 masked with 077 gives 0 and passes; 0640 gives 040 and ends here.
        result = Status::Error(EPERM, "the key file " + file.string() + " is open to other users");
    } else if (st.st_size != static_cast<off_t>(kKeySize)) {
        result = Status::Error(EINVAL, "the key file " + file.string() + " is damaged");
    } else {
        std::size_t got = 0;
        // A read may deliver fewer bytes than asked for, so it is repeated until the key is whole.
        // An early end of the file counts as EIO.
        while (got < kKeySize) {
            ssize_t n = ::read(fd, key.bytes.data() + got, kKeySize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                result = Status::Error(n < 0 ? errno : EIO, "cannot read the key file " + file.string());
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    // After a failed read the key may be partly filled, so callers must look at the status before
    // using it.
    return result;
}

// Makes a new key file: a complete private temporary file linked into place, so the key
// file either does not exist or holds a whole key. Losing the race to another process is
// fine: its key is then the one.
Status CreateKey(const fs::path& file) {
    // This copy is wiped on return and not handed to the caller, who reads the key back from the
    // file.
    Key fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(kKeySize)) != 1)
        return Status::Error(EIO, "no random bytes for a new key");
    std::string temp;
    // The temporary file sits in the same folder because a hard link cannot cross file systems.
    // Mode 0600 is what ReadKey later insists on.
    int fd = Pyx::CreateUniqueFile((file.parent_path() / "settings.key.").string(), "", 0600, temp);
    if (fd < 0) return Status::FromErrno("cannot create a key file in " + file.parent_path().string());
    Status result;
    if (!Pyx::WriteAll(fd, fresh.bytes.data(), kKeySize)) result = Status::FromErrno("cannot write the key file " + temp);
    // Flushed before linking, so the final name is not given to a key that has yet to reach the
    // disk.
    if (result.ok() && ::fsync(fd) != 0) result = Status::FromErrno("cannot flush the key file " + temp);
    ::close(fd);
    // Unlike rename, link never replaces an existing file. Overwriting a key another process has
    // just made would leave texts protected with it unreadable.
    if (result.ok() && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
        result = Status::FromErrno("cannot place the key file " + file.string());
    ::unlink(temp.c_str());
    return result;
}

// Fills the key from the user's key file, making folder and file where needed.
Status LoadKey(Key& key) {
    auto file = KeyFilePath();
    if (!file) return file.status();
    Status folder = PrivateFolder(file->parent_path());
    if (!folder) return folder;
    struct stat st {};
    // lstat looks at the name itself, so a dangling link counts as present and is refused by
    // ReadKey instead of leading to a new key.
    if (::lstat(file->c_str(), &st) != 0) {
        if (errno != ENOENT) return Status::FromErrno("cannot examine the key file " + file->string());
        Status made = CreateKey(*file);
        if (!made) return made;
    }
    // The file is read even when it was just created, so a process that lost the race picks up the
    // winner's key.
    return ReadKey(*file, key);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string Base64(const std::vector<unsigned char>& bytes) {
    // Every started group of 3 bytes takes 4 characters: 28 bytes give 4 * 10 = 40.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool FromBase64(std::string_view text, std::vector<unsigned char>& bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes.assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to 3 bytes, of which 2 are
    // taken off again to leave one.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return true;
}

}  // namespace

// Looks at the marker only; whether the rest is intact shows in Unprotect.
bool IsProtected(std::u16string_view stored) { return stored.starts_with(kMarker); }

Result<fs::path> KeyFilePath() {
    auto base = GetKnownFolder(KnownFolder::UserAppData);
    if (!base) return base.status();
    return *base / "Velmora" / "Keys" / "settings.key";
}

Result<std::u16string> Protect(std::u16string_view plain, std::u16string_view purpose) {
    Key key;
    Status loaded = LoadKey(key);
    if (!loaded) return loaded;
    std::string text = Pyx::Utf16ToUtf8(plain);
    std::string aad = Pyx::Utf16ToUtf8(purpose);
    // Laid out as nonce, ciphertext, tag. GCM ciphertext is as long as the text, so 5 bytes of
    // text make a blob of 12 + 5 + 16 = 33.
    std::vector<unsigned char> blob(kNonceSize + text.size() + kTagSize);
    Status result;
    // A new nonce for each call is essential, as GCM breaks down when one repeats under the same
    // key. It also makes equal texts give different results.
    if (RAND_bytes(blob.data(), static_cast<int>(kNonceSize)) != 1) result = Status::Error(EIO, "no random bytes for a nonce");
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // The order matters: the first update has no output buffer and takes in the purpose, the
    // second encrypts the text, and the tag can be fetched only after the final step.
    if (result.ok() &&
        !(ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), blob.data()) == 1 &&
          EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                            static_cast<int>(aad.size())) == 1 &&
          EVP_EncryptUpdate(ctx.get(), blob.data() + kNonceSize, &len,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) == 1 &&
          EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonceSize + len, &len) == 1 &&
          EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                              blob.data() + kNonceSize + text.size()) == 1))
        result = Status::Error(EIO, "cannot protect the text");
    // Wiped before the result is examined, so the UTF-8 copy is cleared on failure too.
    OPENSSL_cleanse(text.data(), text.size());
    if (!result) return result;
    return std::u16string(kMarker) + Pyx::Utf8ToUtf16(Base64(blob));
}

Result<std::u16string> Unprotect(std::u16string_view stored, std::u16string_view purpose) {
    std::vector<unsigned char> blob;
    // Checked before the key is loaded, so a malformed text does not cause a key file to be made.
    // A blob of exactly 28 bytes is allowed and stands for an empty text.
    if (!IsProtected(stored) || !FromBase64(Pyx::Utf16ToUtf8(stored.substr(kMarker.size())), blob) ||
        blob.size() < kNonceSize + kTagSize)
        return Status::Error(EINVAL, "the protected text is damaged");
    Key key;
    Status loaded = LoadKey(key);
    if (!loaded) return loaded;
    std::string aad = Pyx::Utf16ToUtf8(purpose);
    // Cannot wrap below zero, because the length was checked above.
    std::size_t size = blob.size() - kNonceSize - kTagSize;
    std::string text(size, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // The final step compares the tag, which must be set before it. Until that succeeds the
    // decrypted bytes are unverified, so they are converted only when ok is true.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), blob.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(text.data()), &len,
                                blob.data() + kNonceSize, static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                  blob.data() + kNonceSize + size) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(text.data()) + len, &len) == 1;
    std::u16string plain;
    if (ok) plain = Pyx::Utf8ToUtf16(text);
    OPENSSL_cleanse(text.data(), text.size());
    // A different key, a different purpose and altered data all end here and cannot be told apart;
    // EINVAL above is kept for text of the wrong form.
    if (!ok) return Status::Error(EACCES, "the protected text does not open with this user's key");
    return plain;
}

}  // namespace velmora::platform::protected_text
