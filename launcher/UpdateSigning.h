// Signatures of the update files: detached Ed25519 signatures (64 raw bytes)
// checked against the update key, a public key as PEM or as the base64 of its
// 32 raw bytes.
//
// Manifests and update files are signed in separate domains, so no signature
// made for one kind passes for the other: a manifest's signature covers
// SignedManifestText (a fixed text naming the domain, then the manifest's exact
// bytes); an update file's covers SignedFileText (the file domain's text, the
// file's name as the manifest gives it, and the SHA-256 of its bytes), so it
// also names the file it was made for. Sha256 gives the lower-case hex form,
// fed in pieces.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::launcher {

std::string SignedManifestText(std::string_view manifest);
std::string SignedFileText(std::u16string_view name, std::string_view sha256Hex);

bool VerifyManifestSignature(std::string_view manifest, std::string_view signature, std::string_view publicKey);
bool VerifyFileSignature(std::u16string_view name, std::string_view sha256Hex, std::string_view signature,
                         std::string_view publicKey);

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, size_t size);
    // The digest of everything fed so far, as 64 lower-case hex digits.
    std::string Hex();
    static std::string Of(std::string_view bytes);

private:
    EVP_MD_CTX* ctx_;
};

}  // namespace velmora::launcher
