/*
 * Makes a small set of throwaway certificates for a TLS server on the local machine and writes
 * them as PEM files. Two self-signed authorities are created, and the first signs the server's
 * certificate; the second signs nothing but itself, so a client that trusts only that one has no
 * chain to the server. Make creates the keys, then the certificates, then the files, and stops at
 * the first stage that fails with a text in `error`. The authorities' keys are not written and end
 * with the call.
 */
#include "standins/videoservice/TestCertificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace velmora::standins {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Adds one extension from its OpenSSL text form. The context supplies the certificates that values
// such as "hash" and "keyid" are computed from, so the subject's public key must be set
// beforehand.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    bool ok = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself
// when null).
Certificate MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    Certificate certificate(X509_new(), &X509_free);
    X509* c = certificate.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour ago, which tolerates a slightly slow clock, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c;
    // The order matters for a self-signed certificate: the authority identifier is read from the
    // signer's subject identifier, which is then the one just added to `c` itself.
    bool ok = AddExtension(c, signer, NID_subject_key_identifier, "hash") &&
              AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (authority)
        ok = ok && AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    else
        ok = ok && AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers all fields and extensions set above. A
    // failure yields a null certificate.
    if (!ok || X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        certificate.reset();
    return certificate;
}

bool WriteCertificate(const std::filesystem::path& file, X509* certificate) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    bool ok = PEM_write_X509(out, certificate) == 1;
    // fclose stands first so that the file is closed even after a failed write; its own result
    // counts too, since buffered data may fail to reach the disk only then.
    return std::fclose(out) == 0 && ok;
}

bool WriteKey(const std::filesystem::path& file, EVP_PKEY* key) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    bool ok = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(out) == 0 && ok;
}

}  // namespace

bool TestCertificates::Make(const std::filesystem::path& folder, TestCertificates& out, std::string& error) {
    Key caKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key otherKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!caKey || !otherKey || !serverKey) {
        error = "cannot make keys";
        return false;
    }
    Certificate ca = MakeCertificate(caKey.get(), "Velmora Test Authority", 1, nullptr, nullptr, true);
    Certificate other = MakeCertificate(otherKey.get(), "Velmora Other Authority", 2, nullptr, nullptr, true);
    // Without `ca` this step is skipped, as a null issuer would make the certificate name itself
    // as its issuer.
    Certificate server =
        ca ? MakeCertificate(serverKey.get(), "127.0.0.1", 3, ca.get(), caKey.get(), false) : Certificate(nullptr, &X509_free);
    if (!ca || !other || !server) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        error = std::string("cannot make certificates: ") + text;
        return false;
    }
    // The paths are filled in before writing, so after a failure they may name files that do not
    // exist. The folder must already be there, since fopen does not create it.
    out.caCertificate = folder / "ca.pem";
    out.otherCaCertificate = folder / "other-ca.pem";
    out.serverCertificate = folder / "server.pem";
    out.serverKey = folder / "server-key.pem";
    if (!WriteCertificate(out.caCertificate, ca.get()) || !WriteCertificate(out.otherCaCertificate, other.get()) ||
        !WriteCertificate(out.serverCertificate, server.get()) || !WriteKey(out.serverKey, serverKey.get())) {
        error = "cannot write the certificate files";
        return false;
    }
    return true;
}

}  // namespace velmora::standins
