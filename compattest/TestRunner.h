// The test runner: the body of the test worker thread.
//
// RunTests drives one run on the state it is given:
//  1. resets the testing event; under the run lock makes a new suite, resets
//     the counts (total = the tests this build has), the flags, the problem
//     list and the hardware record;
//  2. for each test of the table in order that the build has: pauses with the
//     entry's name (the previous run's summary from the second run on) and
//     runs it; a pause that answers false (cancelled) ends the loop;
//  3. maps the results to problems; pauses with "Saving Results" (which takes
//     the started count one past the total: the progress page shows "Done:");
//     writes the report (when a writer is installed) under the lock;
//  4. unless cancelled writes the hardware record to the record path; when
//     that fails, marks the run (recordFailed) and shows "Unable to save
//     diagnostics file <path>" (caption "Velmora Hardware", error icon,
//     task-modal) -- always with the run lock released; in interactive mode
//     opens the written record through the shell;
//  A configure run is a silent installer step that no one watches: its two
//  failures never show a box, they go to the silent-failure service (the
//  standard error) with their reason.
//  5. deletes the suite, sets the done flag and tells the wizard it has ended.
#pragma once

#include <memory>

namespace velmora::compat {

class RunState;

void RunTests(std::shared_ptr<RunState> state);

}  // namespace velmora::compat
