// Test helper: a fresh Ed25519 key that signs bytes as they are (Sign), manifests
// and update files in their signing domains (UpdateSigning.h), with its public
// key as PEM or as the base64 of its raw bytes, and its private key as PEM.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>
#include <string_view>

#include "launcher/UpdateSigning.h"

namespace velmora::launcher {

struct TestSigner {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    TestSigner() = default;
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;
    ~TestSigner() { EVP_PKEY_free(key); }

    std::string Sign(std::string_view data) const {
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char*>(sig), len);
    }
    std::string SignManifest(std::string_view manifest) const { return Sign(SignedManifestText(manifest)); }
    // The signature of the update file `name` holding `bytes`.
    std::string SignFile(std::u16string_view name, std::string_view bytes) const {
        return Sign(SignedFileText(name, Sha256::Of(bytes)));
    }
    std::string Pem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string PrivatePem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string RawBase64() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &len);
        unsigned char out[64];
        int n = EVP_EncodeBlock(out, raw, 32);
        return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) + "\n";
    }
};

}  // namespace velmora::launcher
