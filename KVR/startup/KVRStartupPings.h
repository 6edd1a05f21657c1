// Start-up pings: before the main task exists, prove that the settings can be read and
// the local asset database opened, and record in the main task's same-session flags
// whether this is the first run, the first run after a database update (the marker
// "KVRDatabaseMerged.txt" in the current folder with StartupAfterUpdate set) or the
// first run after a database merge ("Data\Config\MergeComplete.txt" in the current
// folder). Failures are logged on the channel "KVRStartupPings"; a "config.txt" that
// cannot be read is also shown to the user, since the program then does not start.
//
// ClearStartupFlags runs once the main task has read its settings: it clears the options
// whose session flags the check set (RunningFirstTime, StartupAfterUpdate,
// FirstRunAfterMergeStartup) in the task's own settings and saves them, so every later
// save of the task writes them cleared too and the next start is not taken for the first
// again. What this start was is kept by the task's session flags.
#pragma once

class KVRConfig;

class KVRStartupPings {
public:
    static bool CheckStartupPings();
    // True when there was nothing to clear or the file was saved.
    static bool ClearStartupFlags(KVRConfig& taskConfig);
};
