// velmora_signupdate <private key PEM> <file>...: signs each file (an update
// manifest, a patch, a program) with the Ed25519 key and writes the 64-byte
// detached signature to "<file>.sig" beside it, where the update server
// serves it. A key is made with `openssl genpkey -algorithm ed25519`; its
// public half (`openssl pkey -pubout`) is the launcher's "UpdatePublicKey".
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The signature of `file`'s bytes; empty on failure.
std::string SignFile(EVP_PKEY* key, const char* file) {
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const size_t size = static_cast<size_t>(st.st_size);
        void* bytes = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        if (bytes != MAP_FAILED) {
            unsigned char sig[64];
            size_t length = sizeof sig;
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            if (ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                EVP_DigestSign(ctx, sig, &length, static_cast<const unsigned char*>(bytes), size) == 1)
                out.assign(reinterpret_cast<char*>(sig), length);
            EVP_MD_CTX_free(ctx);
            if (bytes) ::munmap(bytes, size);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora_signupdate <private key PEM> <file>...\n");
        return 2;
    }
    FILE* pem = std::fopen(argv[1], "r");
    EVP_PKEY* key = pem ? PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem) std::fclose(pem);
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        std::fprintf(stderr, "velmora_signupdate: %s is not an Ed25519 private key\n", argv[1]);
        EVP_PKEY_free(key);
        return 2;
    }
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::string sig = SignFile(key, argv[i]);
        std::string target = std::string(argv[i]) + ".sig";
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (sig.empty() || !out.write(sig.data(), static_cast<std::streamsize>(sig.size())) || !out.flush()) {
            std::fprintf(stderr, "velmora_signupdate: cannot sign %s\n", argv[i]);
            ++failed;
            continue;
        }
        std::printf("%s\n", target.c_str());
    }
    EVP_PKEY_free(key);
    return failed ? 1 : 0;
}
