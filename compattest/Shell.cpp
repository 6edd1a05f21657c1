#include "compattest/Shell.h"

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"

namespace velmora::compat {

void DesktopShell::Open(const std::string& target) {
    auto started = platform::Process::Start("/usr/bin/xdg-open", {target});
    if (!started)
        Pyx::Log::GetClient(u"KVRDiag")->OutputString(2, u"cannot open %s: %s\n", Pyx::W(target).c_str(),
                                                      Pyx::W(started.status().message).c_str());
}

void RecordingShell::Open(const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(target);
}

std::vector<std::string> RecordingShell::Opened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

}  // namespace velmora::compat
