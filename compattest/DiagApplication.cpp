/*
 * Wires the compatibility test together at start-up. The constructor turns the arguments into a
 * run mode and a record path, then sets up strings, test table and report writer before the run
 * state and the wizard, which take pointers to them. The free functions work out where the local
 * help page lies and what to tell the user when a link could not be opened.
 */
#include "compattest/DiagApplication.h"

#include <filesystem>

#include "compattest/BuiltTests.h"
#include "compattest/DiagnosticReport.h"
#include "compattest/TestTable.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"

namespace velmora::compat {

DiagApplication::DiagApplication(const std::vector<std::string>& arguments) {
    // The report and an interactive run's record stay in the user's own folder.
    std::filesystem::path privateFolder = DiagPrivateFolder();
    platform::PrivateFolder(privateFolder);  // a failure shows when the files are written
    line_ = ParseDiagCommandLine(arguments, privateFolder);

    auto registry = platform::RegistryStore::Default();
    strings_ = std::make_unique<DiagStrings>(registry ? std::optional<platform::RegistryStore>(registry.value())
                                                      : std::nullopt);

    static bool installed = false;
    // The test table is shared by the whole process, so a second application object must not
    // install the tests again.
    if (!installed) {
        InstallBuiltTests(TestTable::Global());
        installed = true;
    }
    RunServices services;
    services.table = &TestTable::Global();
    services.shell = &shell_;
    // Lives for the whole process: a worker the wizard stopped waiting for may still write with it.
    static DiagnosticReportWriter* report = new DiagnosticReportWriter(privateFolder, ReportSources::Machine());
    services.report = report;
    state_ = std::make_shared<RunState>(line_.mode, line_.recordPath, HelpPage().string(), std::move(services));

    WizardServices wizardServices;
    // The wizard gets raw pointers into this object; wizard_ is declared last, so it is destroyed
    // before the strings, sounds and shell it points to.
    wizardServices.strings = strings_.get();
    wizardServices.sounds = &sounds_;
    wizardServices.shell = &shell_;
    wizardServices.contact.host = kSupportHost;
    wizardServices.contact.port = 80;
    wizard_ = std::make_unique<Wizard>(state_, std::move(wizardServices));
}

std::filesystem::path HelpPage() {
    auto folder = platform::GetKnownFolder(platform::KnownFolder::Application);
    return (folder ? *folder : std::filesystem::path("/")) / "support" / "index.html";
}

std::string UnopenedMessage(const DiagStrings& strings, const std::string& target,
                            const std::filesystem::path& helpPage) {
    std::error_code ec;
    const bool helpMissing = (target == "file://" + helpPage.string() || target == helpPage.string()) &&
                             !std::filesystem::is_regular_file(helpPage, ec);
    std::string text = strings.Load(helpMissing ? 177 : 176);
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, helpMissing ? helpPage.string() : target);
    return text;
}

void DiagApplication::ShowUnopened(const std::string& target) const {
    platform::MessageBox(Pyx::W(UnopenedMessage(*strings_, target, state_->offlineSupportPage())),
                         Pyx::W(strings_->Load(136)), platform::MB_ICONINFORMATION);
}

}  // namespace velmora::compat
