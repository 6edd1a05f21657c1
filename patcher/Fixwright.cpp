#include "patcher/Fixwright.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/FileOps.h"
#include "platform/LauncherMessages.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "standins/PATCHW32/PatchJournal.h"
#include "standins/PATCHW32/PatchLibrary.h"

namespace velmora::patcher {

namespace {

namespace msg = platform::launcher_msg;
constexpr uint32_t kStatus = msg::Status, kProgressRange = msg::ProgressRange, kProgressPos = msg::ProgressPos,
                   kFinished = msg::PatcherFinished;
constexpr size_t kMaxPatchPath = 511;

// The progress callback has no context argument: the one run's state.
struct Progress {
    platform::WindowBus* bus = nullptr;
    platform::WindowHandle form = 0;
    uint32_t announced = 1;
    int32_t begun = 0;
    char reply[1024] = {};
};
Progress g_progress;

void Post(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (g_progress.bus && g_progress.form) g_progress.bus->PostMessage(g_progress.form, message, wParam, lParam);
}

const char* OnPatchProgress(uint32_t id, const void* data) {
    g_progress.reply[0] = 0;
    uint32_t word = data ? *static_cast<const uint32_t*>(data) : 0;
    if (id == 5) {
        int64_t position = static_cast<int64_t>(word & 0xFFFF) * 100 / 32768 + (static_cast<int64_t>(g_progress.begun) - 1) * 100;
        Post(kProgressPos, static_cast<uint64_t>(position < 0 ? 0 : position), 0);  // none below the bar's start
    } else if (id == 6) {
        g_progress.announced = word == 0 ? 1 : word;
        Post(kProgressRange, 0, static_cast<int64_t>(g_progress.announced) * 100);
        std::snprintf(g_progress.reply, sizeof g_progress.reply, "COMBINE");
    } else if (id == 7) {
        ++g_progress.begun;
    }
    return g_progress.reply;
}

// The grant: modify rights on the product's shared data for its users only.
void StartGrant(const FixwrightContext& context) {
    if (context.commonAppData.empty() || context.programFolder.empty()) return;
    std::filesystem::path folder = context.commonAppData / "Velmora";
    auto cacls = platform::Process::Start(context.programFolder / "cacls", {folder.string(), "/T", "/E", "/G", "Users:C"});
    (void)cacls;  // not waited for; its failures change nothing here
}

// Whether the user may add files to the current folder; a yes is remembered.
bool CanWriteHere() {
    static bool writable = false;
    if (!writable) writable = platform::FolderTakesNewFile(".");
    return writable;
}

// The text after the last "." begins with `kind` (three letters, any case).
bool HasKind(const std::string& path, const char* kind) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot - 1 < 3) return false;
    return Pyx::EqualNoCase(std::string_view(path).substr(dot + 1, 3), kind);
}

std::u16string Format22(uint32_t code, const std::u16string& path) {
    std::u16string text = FixwrightString(22);
    size_t d = text.find(u"%d");
    if (d != std::u16string::npos) text.replace(d, 2, Pyx::W(std::to_string(code)));
    size_t s = text.find(u"%s");
    if (s != std::u16string::npos) text.replace(s, 2, path);
    return text;
}

bool PatchStep(const std::string& path, FixwrightContext& context) {
    if (path.size() < 3) return false;
    // The library takes the path in double quotes: one holding a quote cannot be passed whole.
    bool valid = Pyx::N(Pyx::W(path)) == path && path.find_first_of(std::string("\"\0", 2)) == std::string::npos;
    if (!valid || path.size() > kMaxPatchPath) return false;  // refused whole, never cut
    std::filesystem::path file = path;
    if (HasKind(path, "exe")) {
        std::error_code ec;
        std::filesystem::path program = std::filesystem::absolute(file, ec);
        struct stat st {};
        if (ec || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        ::chmod(program.c_str(), (st.st_mode & 07777) | S_IXUSR);  // a downloaded program may run, as an .exe does
        return static_cast<bool>(platform::Process::Start(program, {}));
    }
    if (!HasKind(path, "rtp")) return false;
    Post(kProgressRange, 0, 100);
    std::string line = "\"" + path + "\" /noc /q /i /nom /nop";
    uint32_t result = context.files
                          ? patchlib::ApplyPatch(line.c_str(), OnPatchProgress, patchlib::kModeReport, *context.files)
                          : patchlib::ApplyPatch(line.c_str(), OnPatchProgress, patchlib::kModeReport);
    if (result == 0) return true;
    platform::MessageBox(Format22(result, Pyx::W(path)), u"", platform::MB_ICONWARNING);
    return false;
}

}  // namespace

std::u16string FixwrightString(int id) {
    switch (id) {
        case 22:
            return u"An error during the update process.\nPlease restart KVR and if the problem persists, contact "
                   u"technical support.\nErrorcode: %d, patch filename: %s.";
        case 101: return u"Since Velmora was installed by an administrator, it needs an administrator to install ";
        case 102: return u"this important update. Please either log in as or contact an administrator and try again.";
        case 300: return u"Error! No permission to patch.";
        default: return u"";
    }
}

int RunFixwright(const std::vector<std::string>& args, FixwrightContext& context) {
    g_progress = Progress{};
    g_progress.bus = context.bus;
    StartGrant(context);
    if (args.size() < 3) return 1;
    if (args.size() >= 4) g_progress.form = static_cast<platform::WindowHandle>(std::atoi(args[3].c_str()));
    const std::string& sw = args[1];
    auto finish = [&](int code) {
        Post(kFinished, 0, 0);
        return code;
    };
    if (!CanWriteHere()) {
        if (sw == "-lp")
            platform::MessageBox(FixwrightString(101) + u"\n" + FixwrightString(102), FixwrightString(300),
                                 platform::MB_ICONWARNING);
        else
            Post(kStatus, 102, 101);
        return finish(5);
    }
    if (sw != "-p" && sw != "-lp") return finish(2);
    try {
        // A patch that an earlier run could not finish (killed, power lost) is finished first.
        patchlib::PatchFiles real;
        if (patchlib::RecoverInterruptedPatch(".", context.files ? *context.files : real).setAside)
            platform::MessageBox(patchlib::kSetAsideNotice, u"", platform::MB_ICONWARNING);
        if (sw == "-p") return finish(PatchStep(args[2], context) ? 0 : 3);
        if (args[2].empty()) return finish(4);
        auto kickstand = platform::Process::Start(context.programFolder / "Kickstand", {args[2], "velmoraLauncher.exe"});
        return finish(kickstand ? 0 : 6);
    } catch (const std::exception&) {
        // Nothing the file system answers ends the program without its finished message.
        return finish(3);
    }
}

}  // namespace velmora::patcher
