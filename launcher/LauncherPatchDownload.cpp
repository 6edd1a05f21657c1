// The document's download of one update file into a temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "launcher/PatchDownload.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "launcher/UpdateSigning.h"
#include "platform/KnownFolders.h"

namespace velmora::launcher {

namespace {

constexpr size_t kBlock = 10240;
// IsHtmlPage sees at most this many bytes from the start of the file.
constexpr size_t kHead = 1023;
constexpr size_t kSignatureMax = 1024;


}  // namespace

// Streams one update file to a temporary file while computing both checksums, then accepts or
// deletes it. True means each check that applies has passed: the page test, the CRC if expectedCrc
// is not 0, and hash and signature if an update key is set. On false, path may already name a
// removed file, so callers must go by the result.
bool LauncherDocument::DownloadPatch(const PatchInfo& entry, std::u16string& path, uint32_t expectedCrc) {
    Crc32 crc;
    Sha256 sha;
    if (entry.name.empty() || !session_) return false;
    std::u16string ext = PatchExtension(entry.name);
    // The extension ends up in the local temporary file name, so a name without one is refused
    // before any request.
    if (ext.empty()) {
        if (services_.log) services_.log->Write(u"Update file refused, its name has no plain extension: " + entry.name + u"\n");
        return false;
    }
    std::u16string base, key;
    uint64_t ceiling = 0;
    {
        // Copies are taken so that the lock is not held during the transfer, and so that a
        // settings change midway cannot mix old and new values in one download.
        Pyx::MutexLock lock(state_);
        base = settings_.patchBase;
        key = settings_.updatePublicKey;
        ceiling = settings_.updateFileLimit;
    }
    auto transportFailed = [&](const std::string& reason) {
        if (services_.showMessage)
            services_.showMessage(LoadLangString(language_, str::InternetError) + u": " + Pyx::W(reason.substr(0, 1024)));
    };
    if (!key.empty() && entry.sha256.empty()) {
        // A signature alone would let an older signed file stand in for this one.
        if (services_.log)
            services_.log->Write(u"Update file refused, the signed manifest gives no sha256 for it: " + entry.name + u"\n");
        return false;
    }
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
    // Zero stands for an unannounced length: the ceiling then becomes the limit, the first space
    // check passes and the progress stays at 0.
    const uint64_t length = (*file)->ContentLength();
    if (length > ceiling) {
        if (services_.log)
            services_.log->WriteF("The update file announces %llu bytes, more than the update file limit (%llu bytes), refused\n",
                                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(ceiling));
        return false;
    }
    // A server that keeps sending, or sends more than it announced, does not fill the disk.
    const uint64_t limit = length ? length : ceiling;

    auto temp = platform::GetKnownFolder(platform::KnownFolder::Temp);
    if (!temp) {
        if (services_.log) services_.log->WriteF("GetTempPath failed, error code: %d\n", temp.status().code);
        return false;
    }
    // The temporary folder is often in memory: a file that cannot fit is not begun.
    auto noRoom = [&](uint64_t needed) {
        struct statvfs fs {};
        // If the free space cannot be read the download goes ahead, and a full disk shows up as
        // ENOSPC from the write.
        if (::statvfs(temp->c_str(), &fs) != 0) return false;
        const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        if (needed <= free) return false;
        // Needed space is rounded up and free space down, so the text cannot show equal numbers:
        // 1.5 MB needed with 1.4 MB free reads as 2 and 1.
        const std::u16string text = u"There is not enough free space in " + Pyx::W(temp->string()) + u" for the update file " +
                                    entry.name + u": " + Pyx::W(std::to_string((needed + (1 << 20) - 1) >> 20)) +
                                    u" MB are needed and " + Pyx::W(std::to_string(free >> 20)) + u" MB are free.";
        if (services_.log) services_.log->Write(text + u"\n");
        if (services_.showMessage) services_.showMessage(text);
        return true;
    };
    if (noRoom(length)) return false;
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
        // received never exceeds limit, so the subtraction cannot wrap. With 25000 bytes
        // announced, reads of 10240, 10240 and 4520 fit, and one further byte is refused before it
        // is written.
        if (*n > limit - received) {
            if (services_.log)
                services_.log->WriteF("The update file is larger than %s (%llu bytes), refused\n",
                                      length ? "its announced length" : "the update file limit",
                                      static_cast<unsigned long long>(limit));
            ok = false;
            break;
        }
        received += *n;
        // Scaled to the range posted above: 10240 of 40960 bytes gives 250.
        int64_t position = length ? static_cast<int64_t>(static_cast<double>(received) / static_cast<double>(length) * 1000.0) : 0;
        Post(form_, msg::ProgressPos, static_cast<uint64_t>(position), 0);
        if (!Pyx::WriteAll(fd, block, *n)) {
            // errno is saved first because statvfs and the logging may change it. When noRoom has
            // reported the full disk itself, the general log line is left out.
            const int error = errno;
            if (error != ENOSPC || !noRoom(received)) {
                if (services_.log) services_.log->WriteF("Cannot write the update file, error code: %d\n", error);
            }
            ok = false;
            break;
        }
        if (head.size() < kHead) head.append(block, std::min(*n, kHead - head.size()));
        crc.Update(block, *n);
        sha.Update(block, *n);
    }
    // close can report a write error that was delayed until now, so its result counts too.
    if (::close(fd) != 0) ok = false;
    // The tests run only while ok holds, so the first reason is the one logged. A web page is
    // looked for first, as it could otherwise show up as a mere checksum mismatch.
    if (ok && IsHtmlPage(head)) {
        if (services_.log) services_.log->Write(u"The server sent a web page in place of " + entry.name + u"\n");
        ok = false;
    }
    if (ok && expectedCrc != 0 && crc.value() != expectedCrc) {
        if (services_.log) services_.log->WriteF("Checksum mismatch: expected %08X, got %08X\n", expectedCrc, crc.value());
        ok = false;
    }
    if (ok && !key.empty()) {
        // A checksum guards against damage only: with an update key, every file is
        // the one the signed manifest names, and signed for its name.
        const std::string hash = sha.Hex();
        // A plain text comparison: the manifest has to use the same hex form as Hex() returns,
        // including letter case.
        if (hash != entry.sha256) {
            if (services_.log) services_.log->Write(u"The sha256 of " + entry.name + u" is not the signed manifest's, the file is refused\n");
            ok = false;
        } else if (!SignedWithKey(base + entry.name, entry.name, hash, Pyx::N(key))) {
            if (services_.log) services_.log->Write(u"The signature of " + entry.name + u" does not verify, the file is refused\n");
            ok = false;
        }
    }
    if (!ok) ::unlink(name.c_str());
    return ok;
}

// Fetches the signature from the file's own address with .sig added and checks it against the name
// and the hash, not the file's bytes, so sha256 must come from the data actually received.
// Failures return false without a log line; the caller logs them.
bool LauncherDocument::SignedWithKey(const std::u16string& url, const std::u16string& name, const std::string& sha256,
                                     const std::string& key) {
    auto sig = session_->OpenUrl(Pyx::N(url) + ".sig");
    if (!sig || (*sig)->StatusCode() != 200) return false;
    std::string signature;
    // One byte above the maximum, so a single read can already reveal an oversized signature.
    char block[kSignatureMax + 1];
    for (;;) {
        auto n = (*sig)->Read(block, sizeof block);
        if (!n) return false;
        if (*n == 0) break;
        signature.append(block, *n);
        if (signature.size() > kSignatureMax) return false;
    }
    return VerifyFileSignature(name, sha256, signature, key);
}

}  // namespace velmora::launcher
