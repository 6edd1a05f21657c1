#include "KVR/KVRAppMain.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "KVR/KVRMainTask.h"
#include "KVR/KVRPluginVetting.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/script/KVRScripting.h"
#include "KVR/startup/KVRRenderOptions.h"
#include "KVR/startup/KVRStartupPings.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxExceptionHandler.h"
#include "KVR/KVRTaskChannel.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/CommandLine.h"
#include "platform/Credentials.h"
#include "platform/FileOps.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/WindowBus.h"
#include "platform/screen/ScreenMessageBox.h"
#include "platform/screen/ScreenWindow.h"
#include "standins/KVRCore/KVRHomeReadAhead.h"
#include "standins/PyxCore/PyxApp.h"
#include "standins/PyxCore/PyxTask.h"

using namespace velmora::platform;

namespace {

std::filesystem::path ApplicationFolder() {
    return std::filesystem::path(Pyx::Utf16ToUtf8(KVRTask::GetApplicationFolderPath().View()));
}

void Tell(std::u16string_view text, std::u16string_view caption, uint32_t type) {
    MessageBox(text, caption, type | MB_TASKMODAL);
}

// Starts a program of the system from the program's folder, with no arguments; a start
// that fails is told to the user (the entry ends all the same).
void StartBeside(std::u16string_view name) {
    const std::optional<std::string> file = ProgramFile(name);
    const std::filesystem::path path = ApplicationFolder() / file.value_or(Pyx::Utf16ToUtf8(name));
    auto started = file ? Process::Start(path, {}) : Result<Process>(Status::Error(ENOENT, "no such program"));
    if (!started)
        Tell(u"Velmora cannot start " + Pyx::Utf8ToUtf16(path.string()) + u": " +
                 Pyx::Utf8ToUtf16(started.status().message) + u".",
             u"Velmora", MB_OK | MB_ICONERROR);
}

bool HoldsDatabaseMode(const std::vector<std::u16string>& args) {
    for (const char16_t* name : {u"Version", u"SrcDB", u"DestDB", u"UpdatedDB", u"InstallationMerge"})
        if (KVRHasSwitch(args, name)) return true;
    return false;
}

void OnTerminate(int) { KVRMainTask::RequestQuitFromSignal(); }

// Delivers the messages posted to the program's windows, once a frame, before the tasks:
// first what the user did on the display becomes messages posted to the main window.
class WindowMessagePump : public Pyx::Task {
public:
    WindowMessagePump(KVRMainWindow& window, velmora::platform::ScreenWindow* screen)
        : Pyx::Task(Pyx::PString(u"WindowMessagePump"), -2000.0f, true), window_(window), screen_(screen) {
        Pyx::GetTaskManager()->SetBackground(this, true);
    }
    UpdateCode Update(float) override {
        if (screen_)
            for (const velmora::platform::ScreenEvent& e : screen_->Poll())
                window_.FromScreen(e.message, e.wParam, e.lParam, e.show);
        window_.RunMessages();
        return UpdateContinue;
    }

private:
    KVRMainWindow& window_;
    velmora::platform::ScreenWindow* screen_;
};

// The main window on the user's display while there is one; without a display the
// program runs off-screen all the same.
class ScreenAttachment {
public:
    ScreenAttachment(KVRMainWindow& window, Pyx::Window& engineWindow) : window_(window) {
        std::string why;
        screen_ = velmora::platform::ScreenWindow::Open(engineWindow, why);
        if (screen_) {
            window_.AttachScreen(screen_.get());
            // The program's message boxes show on the same display.
            boxes_ = std::make_unique<velmora::platform::ScreenMessageBoxes>();
            KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning, u"The main window is on the display %hs",
                                           std::getenv("DISPLAY"));
        } else {
            KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning, u"The main window is off-screen: %hs",
                                           why.c_str());
        }
    }
    ~ScreenAttachment() {
        boxes_.reset();
        window_.AttachScreen(nullptr);
    }
    ScreenAttachment(const ScreenAttachment&) = delete;
    ScreenAttachment& operator=(const ScreenAttachment&) = delete;
    velmora::platform::ScreenWindow* Get() const { return screen_.get(); }

private:
    KVRMainWindow& window_;
    std::unique_ptr<velmora::platform::ScreenWindow> screen_;
    std::unique_ptr<velmora::platform::ScreenMessageBoxes> boxes_;
};

}  // namespace

bool KVRHasSwitch(const std::vector<std::u16string>& arguments, std::u16string_view name) {
    for (const std::u16string& argument : arguments) {
        std::u16string_view word(argument);
        if (!word.empty() && (word[0] == u'-' || word[0] == u'/')) word.remove_prefix(1);
        const std::size_t equals = word.find(u'=');
        if (word.substr(0, equals) == name) return true;
    }
    return false;
}

std::u16string KVRHomeArgument(const std::vector<std::u16string>& arguments) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::u16string lower = Pyx::AsciiLower(*it);
        if (lower.size() > 5 && lower.compare(lower.size() - 5, 5, u".home") == 0 && (*it)[0] != u'-') return *it;
    }
    return {};
}

namespace {

constexpr std::u16string_view kLinkFileSwitch = u"-KVRLinkFile";

// The link-file path that argument `i` names ("-KVRLinkFile=<path>", or "-KVRLinkFile"
// followed by the path); false when it names none.
bool LinkFilePath(const std::vector<std::u16string>& arguments, std::size_t i, std::u16string& path) {
    const std::u16string& argument = arguments[i];
    if (argument.compare(0, kLinkFileSwitch.size(), kLinkFileSwitch) != 0) return false;
    if (argument.size() == kLinkFileSwitch.size() && i + 1 < arguments.size())
        path = arguments[i + 1];
    else if (argument.size() > kLinkFileSwitch.size() && argument[kLinkFileSwitch.size()] == u'=')
        path = argument.substr(kLinkFileSwitch.size() + 1);
    else
        return false;
    return true;
}

}  // namespace

std::u16string KVRLinkFileCommandLine(const std::vector<std::u16string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::u16string path;
        if (!LinkFilePath(arguments, i, path) || path.empty() || path.find(u'"') != std::u16string::npos) continue;
        return std::u16string(kLinkFileSwitch) + u" \"" + path + u"\"";
    }
    return {};
}

namespace {

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// An absolute path here ("/...") or in a Windows path text ("\\...", "C:\...", "C:/...").
bool IsAbsolutePathText(std::u16string_view path) {
    if (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) return true;
    if (path.size() < 3) return false;
    const char16_t drive = Pyx::AsciiLower(path[0]);
    return drive >= u'a' && drive <= u'z' && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

// The file names among the arguments: marks which arguments are home files, and the link
// file's path when it came as an argument of its own.
std::vector<bool> FileArguments(const std::vector<std::u16string>& arguments) {
    std::vector<bool> file(arguments.size(), false);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::u16string path;
        if (LinkFilePath(arguments, i, path)) {
            if (arguments[i].size() == kLinkFileSwitch.size()) file[++i] = true;
            continue;
        }
        file[i] = !KVRHomeArgument({arguments[i]}).empty();
    }
    return file;
}

}  // namespace

KVRRefusedArgument KVRRefuseArgument(const std::vector<std::u16string>& arguments) {
    for (const std::u16string& argument : arguments)
        if (std::any_of(argument.begin(), argument.end(), IsControl))
            return {argument, u"holds a control character such as a line break"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::u16string path;
        if (!LinkFilePath(arguments, i, path)) {
            if (KVRHomeArgument({arguments[i]}).empty()) continue;
            path = arguments[i];
        }
        if (path.find(u'"') != std::u16string::npos) return {path, u"holds a double quote (\")"};
        if (!IsAbsolutePathText(path) && !path.empty() &&
            (path[0] == u'+' || path[0] == u'-' || path.find(u'=') != std::u16string::npos))
            return {path, u"begins with \"+\" or \"-\" or holds \"=\""};
    }
    return {};
}

namespace {

constexpr char kUsage[] =
    "Usage: velmora [FILE.home] [-Name[=value] ...]\n"
    "Starts Velmora, the home designer; with a home file, opens it.\n"
    "\n"
    "  FILE.home              the home to open (the last one named counts)\n"
    "  -KVRLinkFile=FILE      open the product or shared home a link file names\n"
    "  -run_internal          run on the data beside the program (otherwise a run starts\n"
    "                         through velmoraLauncher, which passes -StartKVR)\n"
    "  -Session=FILE          play a session file (the session language of docs/session-language.md)\n"
    "  -Load=FILE             the home to open, as an engine option\n"
    "  -Version               write the version to version.txt and end\n"
    "  -Script=FILE           run a script and end\n"
    "  --help, -h             this text\n"
    "\n"
    "Any other -Name or -Name=value is an engine option (such as -Render=OpenGL).\n";

// Whether `argument` is a path: it holds a separator, or names something that exists.
bool LooksLikeAPath(const std::u16string& argument) {
    if (argument.find_first_of(u"/\\") != std::u16string::npos) return true;
    std::error_code ec;
    return std::filesystem::exists(OsPath(argument), ec);
}

}  // namespace

std::optional<KVRCommandLineAnswer> KVRAnswerCommandLine(const std::vector<std::u16string>& arguments) {
    for (const std::u16string& argument : arguments)
        if (argument == u"--help" || argument == u"-help" || argument == u"-h" || argument == u"-?" ||
            argument == u"/?")
            return KVRCommandLineAnswer{0, kUsage, {}};
    const std::vector<bool> file = FileArguments(arguments);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        if (file[i] || argument.empty()) continue;
        if (argument.starts_with(u"--"))
            return KVRCommandLineAnswer{2, {},
                                        u"velmora does not know the option " + argument +
                                            u": its switches are written with one dash, -Name or -Name=value "
                                            u"(velmora --help lists them)"};
        if (argument[0] == u'-' || argument[0] == u'+') continue;  // the engine's options
        // "Name=value" without a dash is an engine option too ("LogFile=...").
        const std::size_t equals = argument.find(u'=');
        if (equals != std::u16string::npos && argument.find_first_of(u"/\\") > equals) continue;
        // "/Name" is a switch as Windows writes them ("/Version"); "/a/b" is a path.
        std::error_code ec;
        if (argument[0] == u'/' && argument.find_first_of(u"/\\", 1) == std::u16string::npos &&
            !std::filesystem::exists(OsPath(argument), ec))
            continue;
        if (!LooksLikeAPath(argument)) continue;  // a switch without its dash ("run_internal")
        return KVRCommandLineAnswer{2, {},
                                    u"velmora cannot open " + argument +
                                        u": it opens home files, whose names end in .home (velmora --help tells "
                                        u"what it takes)"};
    }
    return std::nullopt;
}

std::u16string KVREngineArguments(const std::vector<std::u16string>& arguments) {
    const std::vector<bool> file = FileArguments(arguments);
    std::u16string files, others;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::u16string& out = file[i] ? files : others;
        if (!out.empty()) out += u' ';
        out += file[i] ? QuoteArgumentAlways(arguments[i]) : QuoteArgument(arguments[i]);
    }
    return files.empty() || others.empty() ? files + others : files + u' ' + others;
}

namespace {

// A start-up guard lets the start go on (nullopt) or ends it with this exit code.
using Exit = std::optional<int>;

// Every argument reaches the engine's option text: none may set options of its own.
Exit RefuseOptionArguments(const std::vector<std::u16string>& args) {
    const KVRRefusedArgument refused = KVRRefuseArgument(args);
    if (refused.text.empty()) return std::nullopt;
    std::u16string shown;
    for (char16_t c : refused.text) shown += c < 0x20 || c == 0x7F ? u'?' : c;
    Tell(u"Velmora cannot open " + shown + u": the name " + refused.reason + u". Rename the file and open it again.",
         u"Velmora", MB_OK | MB_ICONERROR);
    return -1;
}

void EnterApplicationFolder(const std::vector<std::u16string>& args, const std::u16string& homeFile) {
    std::error_code ec;
    if (KVRHasSwitch(args, u"SetCurrentDirectory") || !homeFile.empty())
        std::filesystem::current_path(ApplicationFolder(), ec);
}

KVRRunType ChooseRunType(const std::vector<std::u16string>& args) {
    return KVRHasSwitch(args, u"run_internal") || KVRFileExists(u".\\Data\\Database\\velmora.db") ? RunInternal
                                                                                                : RunDistribution;
}

// The folders the run needs, then the link file named on the command line.
Exit PrepareFolders(const std::vector<std::u16string>& args, KVRRunType runType, bool& linkHandedOver) {
    if (!KVRTask::CheckAndCreateFolderStructure(runType)) {
        Tell(Pyx::Utf8ToUtf16(KVRTask::GetFolderStructureError()), u"Velmora", MB_OK | MB_ICONERROR);
        return -1;
    }
    if (const std::u16string link = KVRLinkFileCommandLine(args); !link.empty())
        linkHandedOver = KVRTask::CheckCommandLineForKVRLink(Pyx::PString(link));
    return std::nullopt;
}

// A distribution run starts through the launcher, which starts the program with "StartKVR".
Exit HandOverToLauncher(const std::vector<std::u16string>& args, KVRRunType runType) {
    if (runType != RunDistribution || KVRHasSwitch(args, u"StartKVR")) return std::nullopt;
    StartBeside(u"velmoraLauncher.exe");
    return -1;
}

// What a second copy tells on its output: that another copy runs, and what became of the
// home or link it was given.
void TellAnotherCopyRuns(const std::vector<std::u16string>& args, bool broughtForward, bool linkHandedOver) {
    std::string line = broughtForward ? "Velmora is already running: its window was brought to the front"
                                      : "Velmora is already running";
    if (const std::u16string home = KVRHomeArgument(args); !home.empty())
        line += "; the home " + velmora::platform::OsPath(home).string() +
                " was not opened (open it in the running copy)";
    if (!KVRLinkFileCommandLine(args).empty())
        line += linkHandedOver ? "; the link file was handed to the running copy, which opens it"
                               : "; the link file could not be handed to the running copy";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Only one copy runs: a second brings the first one's window forward and ends.
Exit GuardSingleInstance(const Result<NamedMutex>& instance, const std::vector<std::u16string>& args,
                         bool linkHandedOver) {
    if (instance) return std::nullopt;
    if (instance.status().code != EEXIST) {
        // Not a second copy: the lock itself cannot be made, and the user is told why.
        const std::u16string text = u"Velmora cannot start: the lock that keeps a second copy from running cannot be "
                                    u"made (" +
                                    Pyx::Utf8ToUtf16(instance.status().message) + u").";
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"%s", text.c_str());
        Tell(text, u"Velmora", MB_OK | MB_ICONERROR);
        return -1;
    }
    WindowBus bus;
    if (WindowHandle window = bus.FindWindow(u"PYX", nullptr)) {
        if (bus.IsIconic(window)) bus.ShowWindow(window, SW_RESTORE);
        bus.SetForegroundWindow(window);
        TellAnotherCopyRuns(args, true, linkHandedOver);
        return -1;
    }
    TellAnotherCopyRuns(args, false, linkHandedOver);
    Tell(KVRTask::GetString(172).View(), KVRTask::GetString(173).View(), MB_OK);
    return -1;
}

// "KVRPatch.txt" left behind means an update was cut short: the patcher runs again instead.
Exit ResumeInterruptedUpdate(const std::vector<std::u16string>& args) {
    if (HoldsDatabaseMode(args) || !KVRFileExists(u"KVRPatch.txt")) return std::nullopt;
    Tell(u"A previous attempt to update velmora was interrupted. Retrying Update process.", u"Tarnwick", MB_OK);
    StartBeside(u"KVRPatch.exe");
    return -1;
}

std::u16string EngineLine(const std::vector<std::u16string>& args, KVRRunType runType) {
    const std::u16string logFolder(KVRTask::GetFolder(FolderLog).View());
    std::u16string line = KVREngineArguments(args) + (runType == RunInternal ? u" -run_internal" : u" -run_dist");
    return line + u" LogFile=\"" + logFolder + u"KVRLog.txt\" CorePrefix=\"" + logFolder + u"KVR\"";
}

// The engine application, its crash handler and log, and the options of the vetted plug-ins.
Exit InitEngine(Pyx::App& app, const std::u16string& engineLine) {
    if (!app.Init(Pyx::PString(u"Tarnwick"), Pyx::PString(engineLine), nullptr, nullptr)) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"WinMain - Unable to initialize application object");
        return -1;
    }
    Pyx::Options& options = app.GetOS()->GetOptions();
    Pyx::ExceptionHandler::Init(options);
    KVRRenderOptions::CheckStartupCrash();  // reads the previous run's log before it is emptied
    Pyx::Log::Init(options);
    const auto ignore = KVRPluginVetting::ReadIgnoreList(OsPath(u"Plugins\\PluginsConfig.txt"));
    for (const std::u16string& folder :
         KVRPluginVetting::VetFolders("Plugins", ignore, options.Get(u"SkipPluginVersionCheck"), true))
        options.ProcessRaw(KVRPluginVetting::PluginOptions(folder));
    return std::nullopt;
}

// "Version" mode writes the version and ends.
Exit WriteVersion(Pyx::Options& options) {
    if (!options.Get(u"Version")) return std::nullopt;
    // Three parts (5.0.5038), not the file version's four: the form version.txt's readers
    // take. Replaced whole, so a reader never meets half a file.
    Pyx::AtomicFile::Replace("version.txt", "5.0.5038");
    return -1;
}

// "Script" mode runs the script and ends.
Exit RunScript(Pyx::Options& options) {
    std::u16string script;
    if (!options.Get(u"Script", script, u"") || script.empty()) return std::nullopt;
    // The step limit of a run is a setting: the engine option "ScriptStepLimit".
    std::u16string limit;
    if (options.Get(u"ScriptStepLimit", limit, u"") && !limit.empty()) {
        uint64_t steps = 0;
        for (char16_t c : limit) steps = (c >= u'0' && c <= u'9' && steps < (1ull << 59)) ? steps * 10 + (c - u'0') : 0;
        KVRScripting::SetStepLimit(steps);
    }
    const bool noAlert = options.Get(u"NoScriptAlert");
    const bool ok = KVRScripting::ExecuteScript(Pyx::PString(script));
    if (!noAlert) MessageBox(ok ? u"SCRIPTCOMPLETEDSUCCESSFULLY" : u"SCRIPTFAILED", u"Script", MB_OK);
    return 0;
}

Exit CheckPings(const std::vector<std::u16string>& args) {
    if (HoldsDatabaseMode(args) || KVRStartupPings::CheckStartupPings()) return std::nullopt;
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Error checking startup pings.");
    return -1;
}

// The program's fixed engine options, the render options, and the home file to load.
void AddProgramOptions(Pyx::Options& options, const std::u16string& homeFile) {
    options.ProcessRaw(u"-WindowTitle=\"velmora\"");
    options.ProcessRaw(u"-FPUPreserve");
    KVRRenderOptions::Build(options);
    if (!options.Get(u"EnableDebugSupport")) options.ProcessRaw(u"-ShowFPS=False -ShowRenderAPI=False");
    if (!homeFile.empty()) options.ProcessRaw(u"-Load=\"" + homeFile + u"\"");
}

Exit RefuseInstallationMerge(Pyx::Options& options) {
    if (!options.Get(u"InstallationMerge")) return std::nullopt;
    Tell(KVRTask::GetString(179).View(), KVRTask::GetString(173).View(), MB_OK);
    return -1;
}

// SIGTERM and SIGINT ask the main task to quit while the loop runs.
class QuitOnSignals {
public:
    QuitOnSignals() {
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    ~QuitOnSignals() {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;
};

// The main window, the main task and the user interface, then the engine's task loop.
// `readAhead`: the reading of the home named on the command line, which the main task hands
// to its home (null when none was named).
int RunProgram(Pyx::App& app, KVRUserInterfaceLoader loadUserInterface, KVRHomeReadAhead* readAhead) {
    Pyx::OS* os = app.GetOS();
    Pyx::Options& options = os->GetOptions();
    // The main window, on the window bus, where a second copy finds it.
    WindowBus bus;
    KVRMainWindow mainWindow(bus, *os->GetWindow());
    if (Status created = mainWindow.Create(u"velmora"); !created.ok())
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Unable to create the main window: %hs",
                                       created.message.c_str());
    ScreenAttachment screen(mainWindow, *os->GetWindow());
    WindowMessagePump windowPump(mainWindow, screen.Get());
    QuitOnSignals signals;

    auto task = std::make_unique<KVRMainTask>();
    task->SetHomeReadAhead(readAhead);
    // The user interface, made before the loop runs so that it hears the start-up's
    // StartUserInterfaceInit; with "-Session=<file>" it plays that session.
    std::string sessionError;
    std::unique_ptr<KVRUserInterface> userInterface;
    if (loadUserInterface) userInterface = loadUserInterface(options, sessionError);
    if (loadUserInterface && !userInterface) {
        std::fprintf(stderr, "velmora: %s\n", sessionError.c_str());
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Unable to read the session: %hs",
                                       sessionError.c_str());
        // Nothing of the session was played: a failed session's exit code.
        return 1;
    }
    bool splitPump = false;
    options.Get(u"splitPump", splitPump, false);
    int result = app.Main(splitPump);
    // A session that failed is a failed run, whatever the loop answered.
    if (userInterface && userInterface->Failed() && result == 0) result = 1;
    return result;
}

}  // namespace

int AppMain(const std::vector<std::u16string>& args, KVRUserInterfaceLoader loadUserInterface) {
    // The launcher hands its signed-in user over in the environment. No step of this program
    // signs in with it (the user interface signs in by itself), so both leave the environment
    // before anything else runs, and the password is wiped at once.
    (void)velmora::platform::TakeEnvironmentText(velmora::platform::kLoginUserVariable);
    if (auto password = velmora::platform::TakeEnvironmentText(velmora::platform::kLoginPasswordVariable))
        velmora::platform::WipeText(*password);
    if (const std::optional<KVRCommandLineAnswer> answer = KVRAnswerCommandLine(args)) {
        if (answer->refusal.empty()) {
            std::fputs(answer->help.c_str(), stdout);
            std::fflush(stdout);
        } else {
            // Told as every refusal of the start is (before the window, the message box's
            // text goes to standard error).
            std::u16string shown;
            for (char16_t c : answer->refusal) shown += c < 0x20 || c == 0x7F ? u'?' : c;
            Tell(shown, u"Velmora", MB_OK | MB_ICONERROR);
        }
        return answer->exitCode;
    }
    const std::u16string homeFile = KVRHomeArgument(args);
    if (Exit e = RefuseOptionArguments(args)) return *e;
    EnterApplicationFolder(args, homeFile);
    const KVRRunType runType = ChooseRunType(args);
    bool linkHandedOver = false;
    if (Exit e = PrepareFolders(args, runType, linkHandedOver)) return *e;
    if (Exit e = HandOverToLauncher(args, runType)) return *e;
    const auto instance = NamedMutex::TryCreateOwned(u"Global\\Velmora");  // held for the whole run
    if (Exit e = GuardSingleInstance(instance, args, linkHandedOver)) return *e;
    if (Exit e = ResumeInterruptedUpdate(args)) return *e;

    // The home named on the command line is read while the program starts (a reading that
    // failed is made again by the load, once the log is open); the main task hands it to its
    // home, and it ends after the task (and its world) and before the engine.
    std::unique_ptr<Pyx::App> app;
    std::optional<KVRHomeReadAhead> readAhead;
    if (!homeFile.empty()) readAhead.emplace(Pyx::PString(std::u16string_view(homeFile)));
    app = std::make_unique<Pyx::App>();
    if (Exit e = InitEngine(*app, EngineLine(args, runType))) return *e;
    Pyx::Options& options = app->GetOS()->GetOptions();
    if (Exit e = WriteVersion(options)) return *e;
    if (Exit e = RunScript(options)) return *e;
    if (Exit e = CheckPings(args)) return *e;
    AddProgramOptions(options, homeFile);
    if (Exit e = RefuseInstallationMerge(options)) return *e;
    return RunProgram(*app, loadUserInterface, readAhead ? &*readAhead : nullptr);
}
