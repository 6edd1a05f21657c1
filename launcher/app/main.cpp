// velmoraLauncher: the program the user starts. Before its window opens it
// checks the display, cleans up, takes the single instance (or hands a link
// file to the running main program and ends), applies the proxy and reads its
// command line; its document then loads the settings and opens the start page,
// and START (or, with credentials, the end of the update run) starts velmora.
#include <wx/display.h>
#include <wx/wx.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <string_view>
#include <system_error>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherCommandLine.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherMaintenanceActions.h"
#include "launcher/LauncherStartup.h"
#include "launcher/LauncherStrings.h"
#include "launcher/UpdateWorker.h"
#include "launcher/app/InternetTestDialog.h"
#include "launcher/app/LauncherFrame.h"
#include "launcher/app/WebEngineFolders.h"
#include "platform/FileVersion.h"
#include "platform/Internet.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"
#include "platform/Programs.h"

VELMORA_FILE_VERSION(5, 0, 0, 5038);

namespace velmora::launcher::view {
namespace {

// Message boxes of the launcher as wx dialogs.
class WxMessageBoxes : public platform::MessageBoxHost {
public:
    int Show(const platform::MessageBoxRequest& request) override {
        long style = wxOK | wxCENTRE;
        uint32_t icon = request.style & 0xF0;
        if (icon == platform::MB_ICONERROR) style |= wxICON_ERROR;
        else if (icon == platform::MB_ICONEXCLAMATION) style |= wxICON_EXCLAMATION;
        else if (icon == platform::MB_ICONINFORMATION) style |= wxICON_INFORMATION;
        wxMessageBox(wxString::FromUTF8(Pyx::N(request.text)), wxString::FromUTF8(Pyx::N(request.caption)), style);
        return platform::IDOK;
    }
};

std::optional<DisplaySettings> CurrentDisplay() {
    if (wxDisplay::GetCount() == 0) return std::nullopt;
    wxDisplay display(0u);
    wxRect area = display.GetGeometry();
    int depth = wxDisplayDepth();
    if (area.width <= 0 || depth <= 0) return std::nullopt;
    // An X visual of depth 24 keeps its pixels in 32 bits, as "True color (32 bit)" does.
    return DisplaySettings{area.width, area.height, depth >= 24 ? 32 : depth};
}

bool ListDisplayModes(std::vector<DisplayMode>& out) {
    out.clear();
    if (wxDisplay::GetCount() == 0) return false;
    wxDisplay display(0u);
    wxArrayVideoModes modes = display.GetModes();
    for (size_t i = 0; i < modes.GetCount(); ++i) out.push_back({modes[i].GetWidth(), modes[i].GetHeight()});
    if (out.empty()) {
        wxRect area = display.GetGeometry();
        out.push_back({area.width, area.height});
    }
    out = WithWindowSizes(std::move(out));
    return true;
}

uint64_t FreeDiskSpace() {
    std::error_code ec;
    std::filesystem::path where = std::filesystem::current_path(ec);
    if (auto appData = platform::GetKnownFolder(platform::KnownFolder::UserAppData)) where = *appData;
    auto space = std::filesystem::space(where, ec);
    return ec ? 0 : space.available;
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

class LauncherApp : public wxApp {
public:
    // Made before the toolkit starts: the start page's web engine keeps its data and cache in
    // the launcher's own folders, not in the user's.
    LauncherApp() {
        auto appData = platform::GetKnownFolder(platform::KnownFolder::UserAppData);
        if (!appData) {
            webFoldersProblem_ = appData.status().message;
            return;
        }
        std::filesystem::path launcher = *appData / "Velmora" / "Launcher";
        std::filesystem::path runtime;
        if (auto folder = platform::GetKnownFolder(platform::KnownFolder::Runtime); folder && platform::PrivateFolder(*folder))
            runtime = *folder;
        KeepWebEngineFoldersIn(launcher / "Data", launcher / "Cache", runtime, webFoldersProblem_);
    }

    bool OnInit() override {
        wxInitAllImageHandlers();
        previousBoxes_ = platform::SetMessageBoxHost(&boxes_);
        log_ = &LauncherLog::Get();
        log_->Init();
        if (!webFoldersProblem_.empty())
            log_->Write(u"The start page's data and cache stay in the user's folders: " + Pyx::W(webFoldersProblem_) + u"\n");

        // The display check and the clean-up of earlier runs.
        auto registryStore = platform::RegistryStore::Default();
        if (!registryStore) return false;
        registry_.emplace(*registryStore);
        language_ = ReadLanguage(*registry_);
        if (!DisplayCheckPasses(CurrentDisplay())) {
            platform::MessageBox(LoadLangString(language_, str::DisplayTooSmall), LoadLangString(language_, str::AppTitle),
                                 platform::MB_ICONERROR);
            return false;
        }
        if (auto temp = platform::GetKnownFolder(platform::KnownFolder::Temp)) DeleteLeftoverTempFiles(*temp);
        // Relative paths ("velmora.exe", the internal run's configuration) start at the launcher's folder.
        auto app = platform::GetKnownFolder(platform::KnownFolder::Application);
        if (!app) return false;
        appFolder_ = *app;
        std::error_code ec;
        std::filesystem::current_path(appFolder_, ec);
        RunPendingDelete(*registry_);

        std::vector<std::u16string> arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(Pyx::W(std::string(argv[i].utf8_str())));
        LauncherArguments parsed = ParseLauncherArguments(arguments);
        TakeCredentialsFromEnvironment(parsed);

        version_ = platform::FileVersionText("/proc/self/exe");

        InstanceResult instance = CheckSingleInstance(bus_, language_, parsed.file);
        if (instance.check != InstanceCheck::Run) return false;
        instanceMutex_ = std::move(instance.mutex);

        // Offline mode would block the launcher's own downloads; the user's choice comes back at exit.
        connected_ = platform::GetConnectedState();
        platform::SetConnectedState({1, 0});
        if (!ApplyProxy(appFolder_, systemProxy_)) return false;

        LauncherDocument::Services services;
        services.settings = {*registry_, appFolder_,
                             [this] { return platform::FileVersionText(platform::ResolveProgram(u"velmora.exe", appFolder_)); },
                             [this](uint32_t id) { ShowExclamation(LoadLangString(language_, id)); }};
        services.bus = &bus_;
        services.log = log_;
        services.displayModes = ListDisplayModes;
        services.freeDiskSpace = FreeDiskSpace;
        services.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
        services.showMessage = [this](const std::u16string& text) { ShowExclamation(text); };
        services.runConnectingDialog = [this](LauncherDocument& d) { frame_->RunConnectingDialog(d); };
        services.updateWorker = [this](LauncherDocument&) { worker_->Start(); };
        services.updateRunning = [this] { return worker_ && worker_->running(); };
        document_ = std::make_unique<LauncherDocument>(std::move(services));
        UpdateWorker::Services workerServices;
        workerServices.launcherVersion = version_;
        InstallMaintenanceHooks(workerServices, *document_);
        // The launcher ends for its own update as a click on its close box would end it.
        workerServices.quit = [this] { bus_.PostMessage(frame_->frameHandle(), platform::WM_CLOSE, 0, 0); };
        worker_ = std::make_unique<UpdateWorker>(*document_, std::move(workerServices));

        frame_ = new LauncherFrame(bus_, *document_, ProgramFolder() / "pictures", appFolder_, *log_);
        InstallInternetTest(bus_, ProgramFolder() / "pictures", [this] { return InternetTestSettingsNow(); });
        // The options dialog's maintenance page acts on the document; its connection
        // test opens over whichever window is active (the options dialog).
        frame_->SetOptionsActions(MaintenanceOptionsActions(*document_,
                                                            [this](int choice, const std::u16string& proxy) {
                                                                // Over the dialog (not the control) that is active.
                                                                wxWindow* active = wxGetActiveWindow();
                                                                wxWindow* parent = active ? wxGetTopLevelParent(active) : nullptr;
                                                                RunInternetTestDialog(parent ? parent : frame_,
                                                                                      choice, proxy);
                                                            }),
                                  &systemProxy_);
        document_->SetWindows(frame_->frameHandle(), frame_->formHandle(), frame_->viewHandle());
        if (!parsed.file.empty()) {
            // A file to open must be readable.
            std::filesystem::path file = Pyx::N(parsed.file);
            if (::access(file.c_str(), R_OK) != 0) {
                ShowExclamation(u"Failed to open document.");
                frame_->Destroy();
                return false;
            }
            document_->SetFile(parsed.file);
        }
        bool credentials = !parsed.user.empty() && !parsed.password.empty();
        if (!document_->Start({language_, credentials, credentials ? parsed.user : u"", credentials ? parsed.password : u"",
                               parsed.passThrough})) {
            frame_->Destroy();
            return false;
        }
        ReplayRegistryHandOver(*registry_, document_.get());
        frame_->Show();
        frame_->Raise();
        frame_->InitialUpdate();
        return true;
    }

    int OnExit() override {
        worker_.reset();  // asks the update run to stop and waits for it
        document_.reset();
        instanceMutex_.reset();
        platform::ConnectedState restore = connected_;
        if (restore.state != 1) restore = {2, 1};
        platform::SetConnectedState(restore);
        platform::SetMessageBoxHost(previousBoxes_);
        return wxApp::OnExit();
    }

private:
    // What the internet test probes: the update server split from the update address, the
    // system proxy and this desktop's default browser. VELMORA_INTERNET_TEST_HOSTS (names
    // separated by commas) replaces the public hosts, so a test run reaches loopback only.
    InternetTestSettings InternetTestSettingsNow() const {
        InternetTestSettings settings;
        const LauncherSettings now = document_->settings();
        settings.serverHost = now.serverHost;
        settings.serverPort = now.serverPort;
        settings.language = language_;
        settings.browser = DesktopBrowserProxyContext(systemProxy_, language_, {});
        if (const char* hosts = std::getenv("VELMORA_INTERNET_TEST_HOSTS")) {
            settings.publicHosts.clear();
            std::string_view list = hosts;
            while (!list.empty()) {
                size_t comma = list.find(',');
                if (comma != 0) settings.publicHosts.emplace_back(list.substr(0, comma));
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        }
        return settings;
    }

    void ShowExclamation(const std::u16string& text) {
        platform::MessageBox(text, LoadLangString(language_, str::AppTitle), platform::MB_ICONEXCLAMATION);
    }

    std::string webFoldersProblem_;
    WxMessageBoxes boxes_;
    platform::MessageBoxHost* previousBoxes_ = nullptr;
    LauncherLog* log_ = nullptr;
    std::optional<platform::RegistryStore> registry_;
    uint16_t language_ = 9;
    std::filesystem::path appFolder_;
    platform::WindowBus bus_;
    std::optional<platform::NamedMutex> instanceMutex_;
    platform::ConnectedState connected_;
    std::u16string systemProxy_;
    std::u16string version_;  // the launcher's own file version
    std::unique_ptr<LauncherDocument> document_;
    std::unique_ptr<UpdateWorker> worker_;
    LauncherFrame* frame_ = nullptr;
};

}  // namespace
}  // namespace velmora::launcher::view

// The macro also defines wxGetApp for the application's type, which nothing
// here calls (the type is local to this file).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
wxIMPLEMENT_APP(velmora::launcher::view::LauncherApp);
#pragma GCC diagnostic pop
