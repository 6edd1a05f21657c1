// velmora_signupdate manifest|file <private key PEM> <file>...: signs each file
// with the Ed25519 key in the signing domain of its kind (UpdateSigning.h): a
// manifest over its bytes, an update file over its name and its SHA-256, and
// writes the 64-byte detached signature to "<file>.sig" beside it, where the
// update server serves it. For an update file it prints the SHA-256 that the
// manifest's entry must give as "sha256". A key is made with `openssl genpkey
// -algorithm ed25519` and kept readable by its owner only (a key that group or
// others may read is refused); its public half (`openssl pkey -pubout`) is the
// launcher's "UpdatePublicKey". Each ".sig" is replaced atomically: a link
// there is replaced, never followed, and a signing that fails leaves an
// existing ".sig" as it was.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/UpdateSigning.h"
#include "platform/AtomicFile.h"

namespace {

using velmora::launcher::Sha256;

// The SHA-256 of a regular file's bytes; empty when it cannot be read.
std::string FileSha256(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string hex;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Sha256 sha;
        char block[1 << 16];
        ssize_t n;
        while ((n = ::read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) sha.Update(block, static_cast<size_t>(n));
        if (n == 0) hex = sha.Hex();
    }
    ::close(fd);
    return hex;
}

bool ReadFile(const char* file, std::string& out) {
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char block[1 << 16];
    ssize_t n = 0;
    while (ok && ((n = ::read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) out.append(block, static_cast<size_t>(n));
    ::close(fd);
    return ok && n == 0;
}

std::string Sign(EVP_PKEY* key, const std::string& text) {
    unsigned char sig[64];
    size_t length = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out;
    if (ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1)
        out.assign(reinterpret_cast<char*>(sig), length);
    EVP_MD_CTX_free(ctx);
    return out;
}

// The private key of `file`, which only its owner may read; null (told why) otherwise.
EVP_PKEY* LoadKey(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "velmora_signupdate: cannot read %s: %s\n", file, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        std::fprintf(stderr, "velmora_signupdate: %s may be read by others; make it readable by its owner only (chmod 600)\n",
                     file);
        ::close(fd);
        return nullptr;
    }
    FILE* pem = ::fdopen(fd, "r");
    EVP_PKEY* key = pem ? PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem) std::fclose(pem);
    else ::close(fd);
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        std::fprintf(stderr, "velmora_signupdate: %s is not an Ed25519 private key\n", file);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 4 || (kind != "manifest" && kind != "file")) {
        std::fprintf(stderr, "usage: velmora_signupdate manifest|file <private key PEM> <file>...\n");
        return 2;
    }
    EVP_PKEY* key = LoadKey(argv[2]);
    if (!key) return 2;
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        std::string text, hash;
        if (kind == "manifest") {
            if (ReadFile(argv[i], text)) text = velmora::launcher::SignedManifestText(text);
            else text.clear();
        } else if (!(hash = FileSha256(argv[i])).empty()) {
            const std::string name = std::filesystem::path(argv[i]).filename().string();
            text = velmora::launcher::SignedFileText(Pyx::Utf8ToUtf16(name), hash);
        }
        const std::string sig = text.empty() ? std::string() : Sign(key, text);
        const std::string target = std::string(argv[i]) + ".sig";
        velmora::platform::Status wrote =
            sig.empty() ? velmora::platform::Status::Error(EIO, "cannot read or sign it")
                        : velmora::platform::ReplaceFile(target, sig);
        if (!wrote) {
            std::fprintf(stderr, "velmora_signupdate: cannot sign %s: %s\n", argv[i], wrote.message.c_str());
            ++failed;
            continue;
        }
        if (hash.empty()) std::printf("%s\n", target.c_str());
        else std::printf("%s sha256=%s\n", target.c_str(), hash.c_str());
    }
    EVP_PKEY_free(key);
    return failed ? 1 : 0;
}
