// Test helper: runs the real wizard window in interactive mode over a table of
// stand-in tests (0 fails, 3 and 12 warn, the others pass), waits until the
// problems page has been drawn, photographs the screen with ImageMagick's
// `import -window root <png>` and then clicks Finish. Exit code: the wizard's,
// or 2 when the photograph could not be taken, 3 without a display.
//
//   KVRDiagWizardShot <png> <temp folder>
#include <cstdio>
#include <string>

#include "compattest/DiagCommandLine.h"
#include "compattest/DiagStrings.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/Sounds.h"
#include "compattest/TestTable.h"
#include "compattest/Wizard.h"
#include "compattest/view/WizardWindow.h"
#include "platform/Process.h"

using namespace velmora::compat;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <png> <temp folder>\n", argv[0]);
        return 64;
    }
    std::string png = argv[1];
    TestTable table;
    for (int i = 0; i < TestTable::kTestCount; ++i) {
        TestResult result = i == 0 ? kFailed : (i == 3 || i == 12) ? kWarning : kPassed;
        table.SetTest(i, [result](PyxExtensionCheck&, TestText& summary, TestText&) {
            if (result != kPassed) summary.Set("stand-in finding");
            return result;
        });
    }
    RecordingShell shell;
    Sounds sounds;
    DiagStrings strings(std::nullopt);
    DiagCommandLine line = ParseDiagCommandLine({}, argv[2]);
    RunServices services;
    services.table = &table;
    services.shell = &shell;
    auto state = std::make_shared<RunState>(line.mode, line.recordPath, std::string(argv[2]) + "/support", services);
    WizardServices wizardServices;
    wizardServices.strings = &strings;
    wizardServices.sounds = &sounds;
    wizardServices.shell = &shell;
    Wizard wizard(state, wizardServices);

    int ticksOnProblems = 0;
    bool shotFailed = false;
    int rc = view::RunWizardWindow(argv[0], wizard, [&] {
        if (wizard.page().id != kPageCompleted) return;
        if (++ticksOnProblems != 10) return;  // half a second of drawing first
        auto import = velmora::platform::Process::Start("/usr/bin/import", {"-window", "root", png});
        std::optional<int> code = import ? import->Wait(std::chrono::seconds(60)) : std::nullopt;
        shotFailed = !code || *code != 0;
        wizard.Next();  // Finish
    });
    if (rc < 0) return 3;
    if (shotFailed) return 2;
    return wizard.quitCode().value_or(-1);
}
