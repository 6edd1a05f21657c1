// The document's update-manifest operations: the fetch, its signature and the
// readers that change the document's own state.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "platform/AtomicFile.h"

namespace velmora::launcher {

namespace {

// Size of one read in LoadManifest; the buffer lives on the stack, so raising this raises that
// function's stack use.
constexpr size_t kBlock = 10240;

// An error page of a web server in place of the manifest.
bool LooksLikeHtmlPage(std::string_view body) {
    // Leading white space is skipped first; the cast matters because isspace is undefined for
    // negative char values. For "\n <HTML>" i becomes 2 and the five characters "<HTML" match
    // without regard to case.
    size_t i = 0;
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    auto startsWith = [&](std::string_view prefix) { return Pyx::EqualNoCase(body.substr(i, prefix.size()), prefix); };
    return startsWith("<html") || startsWith("<!doctype html");
}


}  // namespace

// Failed covers a missing address or session and every error, while None means the server answered
// but has no manifest: a 404 or an empty body. On Loaded, manifest_ holds the parsed result that
// the other methods here read.
LauncherDocument::ManifestLoad LauncherDocument::LoadManifest() {
    std::u16string address;
    std::string key;
    {
        // Both settings are copied under the lock and the lock ends with this block, so the slow
        // network work below does not hold up other users of state_.
        Pyx::MutexLock lock(state_);
        address = settings_.manifestUrl;
        key = Pyx::N(settings_.updatePublicKey);
    }
    if (address.empty() || !session_) return ManifestLoad::Failed;
    // Nothing of an earlier manifest outlives a new fetch.
    manifest_ = UpdateManifest();
    manifestTrusted_ = false;
    std::string url = Pyx::N(address);
    auto file = session_->OpenUrl(url);
    if (!file) {
        if (services_.log) services_.log->WriteA("Manifest request failed: " + file.status().message + "\n");
        return ManifestLoad::Failed;
    }
    if ((*file)->StatusCode() == 404) return ManifestLoad::None;
    if ((*file)->StatusCode() != 200) return ManifestLoad::Failed;
    if (!MakeTempFileName()) return ManifestLoad::Failed;
    std::string temp = Pyx::N(tempFile_);
    // Every exit after the name is made has to run this, or the temporary file and the stale name
    // in tempFile_ stay behind.
    auto dropTemp = [&] {
        ::unlink(temp.c_str());
        tempFile_.clear();
    };
    // Without O_CREAT the open succeeds only if the file already exists.
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        dropTemp();
        return ManifestLoad::Failed;
    }
    // Copied block by block into the temporary file, and parsed from what that file holds.
    char block[kBlock];
    bool ok = true;
    for (;;) {
        auto n = (*file)->Read(block, sizeof block);
        if (!n || !Pyx::WriteAll(fd, block, *n)) {
            ok = false;
            break;
        }
        if (*n == 0) break;
    }
    // A write error can surface as late as the close, so its result counts as part of the copy.
    if (::close(fd) != 0) ok = false;
    std::string body;
    if (ok) {
        // Two checks are needed: the read itself can fail, and it can succeed without yielding any
        // content.
        auto written = platform::ReadWholeFile(temp);
        if (written && *written) body = std::move(**written);
        else ok = false;
    }
    dropTemp();
    if (!ok) return ManifestLoad::Failed;
    if (body.empty()) return ManifestLoad::None;

    if (!key.empty()) {
        // With a key configured, nothing unsigned is used.
        std::string signature;
        // A signature that cannot be fetched or read leaves the string empty, and
        // VerifyManifestSignature decides on that as on any other.
        auto sig = session_->OpenUrl(url + ".sig");
        if (sig && (*sig)->StatusCode() == 200) {
            auto all = (*sig)->ReadAll();
            if (all) signature = std::move(*all);
        }
        if (!VerifyManifestSignature(body, signature, key)) {
            if (services_.log) services_.log->Write(u"The update manifest's signature does not verify.\n");
            return ManifestLoad::Failed;
        }
        manifestTrusted_ = true;
    }
    // The prefix is compared exactly, in lower case. Over plain http with no key the flag stays
    // false: the manifest still loads, but ManifestAddressesToApply leaves out its page and config
    // addresses.
    if (url.rfind("https://", 0) == 0) manifestTrusted_ = true;
    if (!manifest_.Parse(body) || LooksLikeHtmlPage(body)) {
        manifest_ = UpdateManifest();
        manifestTrusted_ = false;
        return ManifestLoad::Failed;
    }
    return ManifestLoad::Loaded;
}

// Not a pure query: through ReadFtpParameters it also changes the crash upload settings.
ManifestAddresses LauncherDocument::ManifestAddressesToApply() {
    ManifestAddresses out;
    out.rootName = manifest_.RootName();
    if (manifestTrusted_) {
        out.pageUrl = manifest_.PageUrl();
        out.configUrl = manifest_.ConfigUrl();
    }
    out.crashUploadChanged = ReadFtpParameters();
    return out;
}

// Only fields the manifest fills in replace the current ones. A negative disabled value leaves
// uploadDisabled_ alone, 1 sets it and other values clear it. True means parameters were present,
// not that something differed.
bool LauncherDocument::ReadFtpParameters() {
    FtpParameters ftp = manifest_.ReadFtpParameters();
    if (!ftp.any()) return false;
    Pyx::MutexLock lock(state_);
    if (!ftp.server.empty()) settings_.crashServer = ftp.server;
    if (!ftp.user.empty()) settings_.crashUser = ftp.user;
    if (!ftp.password.empty()) settings_.crashPassword = ftp.password;
    if (ftp.disabled >= 0) uploadDisabled_ = ftp.disabled == 1;
    return true;
}

// Answers true once for each new token: the token is stored in the registry, and the same token
// gives false on the next call.
bool LauncherDocument::CheckClearDB() {
    std::u16string token = manifest_.ClearDBToken();
    if (token.empty()) return false;
    platform::RegistryStore registry = services_.settings.registry;
    std::u16string stored;
    if (registry.GetString(platform::RegistryRoot::CurrentUser, kLauncherKey, u"KVRClearDBTimestamp", stored) !=
        platform::RegStatus::Ok)
        stored.clear();
    if (!stored.empty() && stored == token) return false;
    // Recorded before the reset runs, so a reset that fails is not repeated for this token.
    registry.SetString(platform::RegistryRoot::CurrentUser, kLauncherKey, u"KVRClearDBTimestamp", token);
    return true;
}

}  // namespace velmora::launcher
