// A certificate authority made on the spot, and a server certificate it signs for
// 127.0.0.1 (and "localhost"): PEM files written into a folder, P-256 keys, valid from
// an hour ago for a day. A second authority that signed nothing serves as the wrong one.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::standins {

struct TestCertificates {
    std::filesystem::path caCertificate;      // the authority that signed the server's certificate
    std::filesystem::path otherCaCertificate; // an authority that signed nothing here
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;

    // Writes the files into `folder`; false (with `error` set) when OpenSSL fails.
    static bool Make(const std::filesystem::path& folder, TestCertificates& out, std::string& error);
};

}  // namespace velmora::standins
