/*
 * Checks a target, starts the opener with it and watches for the opener's failure in the
 * background. Open does the check and the start on the caller's thread, then leaves a watcher
 * thread that polls the opener in short slices. The unopened callback can thus run on the caller's
 * thread or on a watcher, and must cope with both. Watchers use members of the shell, so the
 * destructor tells them to stop and joins them before those members go.
 */
#include "compattest/Shell.h"

#include <optional>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"

namespace velmora::compat {

namespace {
// How long an opener is watched for its answer; one that runs the browser itself ends with it.
constexpr auto kWatch = std::chrono::seconds(60);
// Also bounds how long the destructor waits on a watcher that is polling; a full watch is 600
// slices.
constexpr auto kSlice = std::chrono::milliseconds(100);
// The local file a target names: an absolute path, plain or after "file://".
std::optional<std::filesystem::path> LocalFile(const std::string& target) {
    std::string path = target.rfind("file://", 0) == 0 ? target.substr(7) : target;
    if (path.empty() || path[0] != '/') return std::nullopt;
    return std::filesystem::path(path);
}
}  // namespace

std::string CheckOpenTarget(const std::string& target) {
    // Read as unsigned, bytes of UTF-8 text from 0x80 up pass; as negative signed values they
    // would count as control characters.
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0)
        return target.find(' ') == std::string::npos ? "" : "an address holds no blank";
    std::optional<std::filesystem::path> file = LocalFile(target);
    if (!file) return "it is neither a web address nor an absolute path";
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    if (!std::filesystem::is_regular_file(*file, ec)) return "there is no such file";
    return "";
}

DesktopShell::DesktopShell(std::function<void(const std::string&)> unopened, std::filesystem::path opener)
    : unopened_(std::move(unopened)), opener_(std::move(opener)) {}

DesktopShell::~DesktopShell() {
    // Must come before the joins, or each could last the whole watch. The mutex is held while
    // joining, so nothing that runs on a watcher may take it, which rules out calling Open from
    // the callback there.
    ending_ = true;
    Pyx::MutexLock lock(mutex_);
    for (std::thread& watcher : watchers_) watcher.join();
}

void DesktopShell::Open(const std::string& target) {
    if (const std::string refused = CheckOpenTarget(target); !refused.empty()) {
        Pyx::Log::GetClient(u"KVRDiag")->OutputString(2, u"not opening %s: %s\n", Pyx::W(target).c_str(),
                                                      Pyx::W(refused).c_str());
        if (unopened_) unopened_(target);
        return;
    }
    auto started = platform::Process::Start(opener_, {target});
    if (!started) {
        Pyx::Log::GetClient(u"KVRDiag")->OutputString(2, u"cannot open %s: %s\n", Pyx::W(target).c_str(),
                                                      Pyx::W(started.status().message).c_str());
        if (unopened_) unopened_(target);
        return;
    }
    Pyx::MutexLock lock(mutex_);
    watchers_.emplace_back([this, target, opener = std::move(*started)]() mutable {
        // Leaving the loop by time or by ending_ reports nothing: an opener still running counts
        // as neither failed nor opened.
        for (auto waited = std::chrono::milliseconds(0); waited < kWatch && !ending_; waited += kSlice) {
            std::optional<int> code = opener.Wait(kSlice);
            if (!code) continue;
            if (*code != 0) {
                Pyx::Log::GetClient(u"KVRDiag")->OutputString(2, u"no program opened %s (the opener ended with %d)\n",
                                                              Pyx::W(target).c_str(), *code);
                if (unopened_) unopened_(target);
            }
            return;
        }
    });
}

void RecordingShell::Open(const std::string& target) {
    Pyx::MutexLock lock(mutex_);
    opened_.push_back(target);
}

std::vector<std::string> RecordingShell::Opened() const {
    Pyx::MutexLock lock(mutex_);
    return opened_;
}

}  // namespace velmora::compat
