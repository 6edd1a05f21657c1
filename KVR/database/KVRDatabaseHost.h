// The database's links to the rest of the main program: errors and warnings
// go to the main task's database system (GetTask()->GetDatabaseSystem(), none
// before the task has made it), where they wait for the user.
#pragma once

namespace KVRDatabaseHost {

// Hands a text to the task's database system, when there is one.
void ReportError(const char16_t* text);
void ReportWarning(const char16_t* text);

}  // namespace KVRDatabaseHost
