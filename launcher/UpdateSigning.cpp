/*
 * Checks detached Ed25519 signatures over manifests and update files, and computes the SHA-256
 * that a file's signature covers. Both public checks first rebuild the exact text that was signed,
 * then share one routine that loads the key, runs OpenSSL's verification and frees what it made. A
 * malformed key, a wrong signature length and an OpenSSL error all come out as plain false, the
 * same as a mismatch.
 */
#include "launcher/UpdateSigning.h"

#include <openssl/pem.h>

#include <cctype>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::launcher {

namespace {

// The caller owns the returned key; null means the text held no usable Ed25519 key.
EVP_PKEY* LoadEd25519Key(std::string_view text) {
    if (text.find("-----BEGIN") != std::string_view::npos) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        if (!bio) return nullptr;
        EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // A PEM public key can be of another algorithm, so the type is checked after parsing.
        if (key && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        return key;
    }
    std::string b64;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    // 32 bytes take 11 groups of 4 characters, so 44 with one "=". EVP_DecodeBlock counts the
    // padding as a zero byte and returns 11 * 3 = 33, hence the 33-byte buffer and the 32 passed
    // on.
    if (b64.size() != 44) return nullptr;  // 32 bytes
    unsigned char raw[33];
    if (EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(b64.data()), 44) != 33) return nullptr;
    return EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32);
}

bool Verify(std::string_view text, std::string_view signature, std::string_view publicKey) {
    if (signature.size() != 64) return false;
    EVP_PKEY* key = LoadEd25519Key(publicKey);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest type stays null. EVP_DigestVerify can return
    // 0 or a negative value on failure, so only 1 counts.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

std::string SignedManifestText(std::string_view manifest) {
    std::string text = "velmora update manifest, signature version 1\n";
    text += manifest;
    return text;
}

// The hash goes in as text, so upper-case digits would give a different signed text than
// Sha256::Hex does.
std::string SignedFileText(std::u16string_view name, std::string_view sha256Hex) {
    return "velmora update file, signature version 1\nname " + Pyx::Utf16ToUtf8(name) + "\nsha256 " +
           std::string(sha256Hex) + "\n";
}

bool VerifyManifestSignature(std::string_view manifest, std::string_view signature, std::string_view publicKey) {
    return Verify(SignedManifestText(manifest), signature, publicKey);
}

bool VerifyFileSignature(std::u16string_view name, std::string_view sha256Hex, std::string_view signature,
                         std::string_view publicKey) {
    return Verify(SignedFileText(name, sha256Hex), signature, publicKey);
}

// A null ctx_ marks a failed or spent hash: Update then does nothing and Hex returns an empty
// string.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* data, size_t size) {
    if (ctx_ && EVP_DigestUpdate(ctx_, data, size) != 1) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1 || length != 32) return {};  // matches no hash
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xA7 becomes "a7".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string Sha256::Of(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Hex();
}

}  // namespace velmora::launcher
