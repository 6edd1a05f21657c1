#include "compattest/Shell.h"

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"

namespace velmora::compat {

namespace {
// How long an opener is watched for its answer; one that runs the browser itself ends with it.
constexpr auto kWatch = std::chrono::seconds(60);
constexpr auto kSlice = std::chrono::milliseconds(100);
}  // namespace

DesktopShell::DesktopShell(std::function<void(const std::string&)> unopened, std::filesystem::path opener)
    : unopened_(std::move(unopened)), opener_(std::move(opener)) {}

DesktopShell::~DesktopShell() {
    ending_ = true;
    Pyx::MutexLock lock(mutex_);
    for (std::thread& watcher : watchers_) watcher.join();
}

void DesktopShell::Open(const std::string& target) {
    auto started = platform::Process::Start(opener_, {target});
    if (!started) {
        Pyx::Log::GetClient(u"KVRDiag")->OutputString(2, u"cannot open %s: %s\n", Pyx::W(target).c_str(),
                                                      Pyx::W(started.status().message).c_str());
        if (unopened_) unopened_(target);
        return;
    }
    Pyx::MutexLock lock(mutex_);
    watchers_.emplace_back([this, target, opener = std::move(*started)]() mutable {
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
