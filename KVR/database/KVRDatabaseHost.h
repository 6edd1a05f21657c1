// The database's few links to the rest of the main program, gathered in one
// place:
//
//   - the main task's database system, which keeps the first error and warning
//     text for the user (null while there is no main task);
//   - the task-modal message box shown when the database file is missing.
//
// The main task sets its database system here when it makes it and clears it
// before deleting it. The message box is replaceable (tests and headless
// runs); by default its text goes to standard error.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"

#include <functional>
#include <string>

class KVRDatabaseSystem;

namespace KVRDatabaseHost {

KVRDatabaseSystem* GetTaskDatabaseSystem();
void SetTaskDatabaseSystem(KVRDatabaseSystem* system);

using MessageBoxHandler = std::function<void(const std::u16string& text, const std::u16string& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);  // empty restores the default
void ShowTaskModalMessage(const std::u16string& text, const std::u16string& caption);

// Hands a text to the task's database system, when there is one.
void ReportError(const char16_t* text);
void ReportWarning(const char16_t* text);

}  // namespace KVRDatabaseHost
