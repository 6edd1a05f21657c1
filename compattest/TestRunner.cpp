#include "compattest/TestRunner.h"


#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/DisplayDevices.h"
#include "compattest/Problems.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/TestTable.h"
#include "platform/MessageBox.h"

namespace velmora::compat {

void RunTests(std::shared_ptr<RunState> state) {
    RunServices& services = state->services();
    TestTable& table = *services.table;
    state->testing.Reset();
    {
        std::lock_guard<std::mutex> lock(state->lock());
        state->record.Reset();
        state->suite = std::make_unique<PyxExtensionCheck>(state->record, state->cancel, state->mode());
        state->testsStarted = 0;
        state->totalTests = table.PresentCount();
        state->done = false;
        state->cancel = false;
        state->problems.clear();
    }

    for (int i = 0; i < TestTable::kTestCount; ++i) {
        if (!table.HasTest(i)) continue;
        if (!state->PauseForTest(table.GetTestEntry(i).name)) break;
        table.RunTest(i, *state->suite);
    }

    for (const Problem& p : MapResultsToProblems(table, state->mode())) state->AddProblem(p.code, p.severity);
    state->PauseForTest("Saving Results");

    std::string reportFailure;
    {
        std::lock_guard<std::mutex> lock(state->lock());
        if (services.report) {
            ReportWriter::Outcome outcome = services.report->Write(table, *state->suite);
            state->reportPath = outcome.path;
            reportFailure = outcome.failureMessage;
        }
    }
    if (!reportFailure.empty())
        platform::MessageBox(Pyx::W(reportFailure), u"KVRDiag", platform::MB_OK | platform::MB_ICONERROR);

    if (!state->cancel) {
        std::vector<DisplayDevice> devices = EnumerateDisplayDevices(services.displayDevices);
        platform::Status written = WriteHardwareRecord(state->record, devices, state->recordPath());
        if (!written) {
            platform::MessageBox(Pyx::W("Unable to save diagnostics file " + state->recordPath()),
                                 u"Velmora Hardware", platform::MB_OK | platform::MB_ICONERROR | platform::MB_TASKMODAL);
        } else if (state->mode() == RunMode::Interactive && services.shell) {
            services.shell->Open(state->recordPath());
        }
    }

    {
        std::lock_guard<std::mutex> lock(state->lock());
        state->suite.reset();
        state->done = true;
    }
    state->MarkWorkerEnded();
}

}  // namespace velmora::compat
