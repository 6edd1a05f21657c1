/*
 * Opens the settings and then the database with short-lived objects of its own, and turns options
 * and marker files into KVRTask's session flags. ClearStartupFlags later works on the caller's
 * configuration, and those flags are all that links the two calls, so the check has to run first.
 */
#include "KVR/startup/KVRStartupPings.h"

#include <memory>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/core/KVRTask.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "platform/MessageBox.h"

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRStartupPings");
    return client;
}

}  // namespace

bool KVRStartupPings::CheckStartupPings() {
    auto config = std::make_unique<KVRConfig>();
    if (!config->Init(nullptr)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"CheckStartupPings failed to init config");
        velmora::platform::MessageBox(
            u"The settings file config.txt cannot be read, so Velmora cannot start. Repair or remove the file and "
            u"start Velmora again.",
            u"Velmora", velmora::platform::MB_OK | velmora::platform::MB_ICONERROR);
        return false;
    }
    auto database = std::make_unique<KVRDatabaseSystem>(nullptr);
    if (!database->Init(config.get(), true, false, false)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"CheckStartupPings - failed to initialize the databaseManager");
        database->Done();
        return false;
    }
    // Reached only when both checks passed, so a failed start sets no flag.
    const KVROptions& o = config->GetOptions();
    if (o.RunningFirstTime) KVRTask::SetSameSession();
    // The marker or the option alone sets nothing; the option then stays set for a later start.
    if (KVRFileExists(u"KVRDatabaseMerged.txt") && o.StartupAfterUpdate) KVRTask::SetUpdatedSameSession();
    if (KVRFileExists(u"Data\\Config\\MergeComplete.txt")) KVRTask::SetMergedSameSession();
    database->Done();
    return true;
}

bool KVRStartupPings::ClearStartupFlags(KVRConfig& taskConfig) {
    const bool first = KVRTask::GetSameSession(), updated = KVRTask::GetUpdatedSameSession(),
               merged = KVRTask::GetMergedSameSession();
    if (!first && !updated && !merged) return true;
    KVROptions& o = taskConfig.GetOptions();
    // Each option depends on its own flag: with only `merged` set, a pending StartupAfterUpdate is
    // saved unchanged.
    if (first) o.RunningFirstTime = false;
    if (updated) o.StartupAfterUpdate = false;
    if (merged) o.FirstRunAfterMergeStartup = false;
    return taskConfig.SaveOptions();
}
