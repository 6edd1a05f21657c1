/*
 * Drives one whole test run on the worker thread, from clearing the shared run state to marking
 * the worker as ended. The run lock is taken three times, for the setup, the report and the
 * teardown, and this function does not hold it while tests run or a failure is told. The table
 * carries results from the test loop to the problem mapping and the report, while the hardware
 * record is filled through the suite and written near the end.
 */
#include "compattest/TestRunner.h"


#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/DisplayDevices.h"
#include "compattest/Problems.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/TestTable.h"
#include "platform/MessageBox.h"

namespace velmora::compat {

namespace {

// A failure the user must hear of: a box, or in configure mode (a silent
// installer step, with no one to close a box) the silent-failure line.
void TellFailure(RunState& state, const std::string& text, const std::string& detail, const char16_t* caption,
                 uint32_t style) {
    if (state.mode() == RunMode::Configure) {
        // The detail reaches only this path; the box shows the text alone. Text "Unable to save"
        // with detail "disk full" gives "Unable to save (disk full)".
        if (state.services().silentFailure) state.services().silentFailure(detail.empty() ? text : text + " (" + detail + ")");
    } else {
        platform::MessageBox(Pyx::W(text), caption, style);
    }
}

}  // namespace

void RunTests(std::shared_ptr<RunState> state) {
    RunServices& services = state->services();
    TestTable& table = *services.table;
    state->testing.Reset();
    {
        Pyx::MutexLock lock(state->lock());
        state->record.Reset();
        // The suite keeps references to the record and the cancel flag, so both must outlive it.
        // Clearing the flag below is therefore seen through the suite too.
        state->suite = std::make_unique<PyxExtensionCheck>(state->record, state->cancel, state->mode());
        state->testsStarted = 0;
        state->totalTests = table.PresentCount();
        state->done = false;
        state->cancel = false;
        state->problems.clear();
    }
    state->recordFailed = false;

    for (int i = 0; i < TestTable::kTestCount; ++i) {
        if (!table.HasTest(i)) continue;
        // Leaving the loop does not end the run: the results are still mapped and the report
        // written, and a set cancel flag skips only the hardware record.
        if (!state->PauseForTest(table.GetTestEntry(i).name)) break;
        table.RunTest(i, *state->suite);
    }

    for (const Problem& p : MapResultsToProblems(table, state->mode())) state->AddProblem(p.code, p.severity);
    state->PauseForTest("Saving Results");

    // Carries the message out of the locked block, because TellFailure may open a box that waits
    // for the user, and the lock must not be held that long.
    std::string reportFailure;
    {
        Pyx::MutexLock lock(state->lock());
        if (services.report) {
            ReportWriter::Outcome outcome = services.report->Write(table, *state->suite);
            state->reportPath = outcome.path;
            reportFailure = outcome.failureMessage;
        }
    }
    if (!reportFailure.empty()) TellFailure(*state, reportFailure, "", u"KVRDiag", platform::MB_OK | platform::MB_ICONERROR);

    if (!state->cancel) {
        std::vector<DisplayDevice> devices = EnumerateDisplayDevices(services.displayDevices);
        platform::Status written = WriteHardwareRecord(state->record, devices, state->recordPath());
        if (!written) {
            state->recordFailed = true;
            TellFailure(*state, "Unable to save diagnostics file " + state->recordPath(), written.message,
                        u"Velmora Hardware", platform::MB_OK | platform::MB_ICONERROR | platform::MB_TASKMODAL);
        } else if (state->mode() == RunMode::Interactive && services.shell) {
            services.shell->Open(state->recordPath());
        }
    }

    {
        Pyx::MutexLock lock(state->lock());
        state->suite.reset();
        state->done = true;
    }
    state->MarkWorkerEnded();
}

}  // namespace velmora::compat
