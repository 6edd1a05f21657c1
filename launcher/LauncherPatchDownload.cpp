// The document's download of one update file into a temporary file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "launcher/PatchDownload.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "platform/KnownFolders.h"

namespace velmora::launcher {

namespace {

constexpr size_t kBlock = 10240;
constexpr size_t kHead = 1023;
constexpr size_t kSignatureMax = 1024;


}  // namespace

bool LauncherDocument::DownloadPatch(const PatchInfo& entry, std::u16string& path, uint32_t expectedCrc) {
    Crc32 crc;
    if (entry.name.empty() || !session_) return false;
    std::u16string ext = PatchExtension(entry.name);
    if (ext.empty()) {
        if (services_.log) services_.log->Write(u"Update file refused, its name has no plain extension: " + entry.name + u"\n");
        return false;
    }
    std::u16string base, key;
    uint64_t ceiling = 0;
    {
        std::lock_guard lock(state_);
        base = settings_.patchBase;
        key = settings_.updatePublicKey;
        ceiling = settings_.updateFileLimit;
    }
    auto transportFailed = [&](const std::string& reason) {
        if (services_.showMessage)
            services_.showMessage(LoadLangString(language_, str::InternetError) + u": " + Pyx::W(reason.substr(0, 1024)));
    };
    auto file = session_->OpenUrl(Pyx::N(base + entry.name));
    if (!file) {
        if (services_.log) services_.log->WriteA("Update file request failed: " + file.status().message + "\n");
        transportFailed(file.status().message);
        return false;
    }
    if ((*file)->StatusCode() != 200) {
        if (services_.log) services_.log->WriteF("Update file request answered with status %ld\n", (*file)->StatusCode());
        return false;
    }
    const uint64_t length = (*file)->ContentLength();
    // A server that keeps sending does not fill the disk.
    const uint64_t limit = length ? length : ceiling;

    auto temp = platform::GetKnownFolder(platform::KnownFolder::Temp);
    if (!temp) {
        if (services_.log) services_.log->WriteF("GetTempPath failed, error code: %d\n", temp.status().code);
        return false;
    }
    std::string name;
    int fd = Pyx::CreateUniqueFile((*temp / "KVRT").string(), ".tmp." + Pyx::N(ext), 0600, name);
    if (fd < 0) {
        if (services_.log) services_.log->WriteF("Cannot create the update file, error code: %d\n", errno);
        return false;
    }
    path = Pyx::W(name);

    Post(form_, msg::ProgressRange, 0, 1000);
    std::string head;
    uint64_t received = 0;
    bool ok = true;
    char block[kBlock];
    for (;;) {
        auto n = (*file)->Read(block, sizeof block);
        if (!n) {
            transportFailed(n.status().message);
            ok = false;
            break;
        }
        if (*n == 0) break;
        if (*n > limit - received) {
            if (services_.log)
                services_.log->WriteF("The update file is larger than %s (%llu bytes), refused\n",
                                      length ? "its announced length" : "the update file limit",
                                      static_cast<unsigned long long>(limit));
            ok = false;
            break;
        }
        received += *n;
        int64_t position = length ? static_cast<int64_t>(static_cast<double>(received) / static_cast<double>(length) * 1000.0) : 0;
        Post(form_, msg::ProgressPos, static_cast<uint64_t>(position), 0);
        if (!Pyx::WriteAll(fd, block, *n)) {
            if (services_.log) services_.log->WriteF("Cannot write the update file, error code: %d\n", errno);
            ok = false;
            break;
        }
        if (head.size() < kHead) head.append(block, std::min(*n, kHead - head.size()));
        crc.Update(block, *n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && IsHtmlPage(head)) {
        if (services_.log) services_.log->Write(u"The server sent a web page in place of " + entry.name + u"\n");
        ok = false;
    }
    if (ok && expectedCrc != 0 && crc.value() != expectedCrc) {
        if (services_.log) services_.log->WriteF("Checksum mismatch: expected %08X, got %08X\n", expectedCrc, crc.value());
        ok = false;
    }
    if (ok && !key.empty() && !SignedWithKey(base + entry.name, name, Pyx::N(key))) {
        // A checksum guards against damage only: with an update key, every file is signed.
        if (services_.log) services_.log->Write(u"The signature of " + entry.name + u" does not verify, the file is refused\n");
        ok = false;
    }
    if (!ok) ::unlink(name.c_str());
    return ok;
}

bool LauncherDocument::SignedWithKey(const std::u16string& url, const std::string& file, const std::string& key) {
    auto sig = session_->OpenUrl(Pyx::N(url) + ".sig");
    if (!sig || (*sig)->StatusCode() != 200) return false;
    std::string signature;
    char block[kSignatureMax + 1];
    for (;;) {
        auto n = (*sig)->Read(block, sizeof block);
        if (!n) return false;
        if (*n == 0) break;
        signature.append(block, *n);
        if (signature.size() > kSignatureMax) return false;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool verified = false;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes != MAP_FAILED) {
            verified = VerifyManifestSignature(std::string_view(static_cast<const char*>(bytes), size), signature, key);
            ::munmap(bytes, size);
        }
    }
    ::close(fd);
    return verified;
}

}  // namespace velmora::launcher
