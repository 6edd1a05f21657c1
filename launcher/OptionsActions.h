// What the options dialog starts elsewhere: the maintenance page's actions and
// the internet page's connection test.
//
// Each maintenance action runs at once on the user-interface thread (its
// message boxes are modal to the launcher) and gives 1 for success, 0 for
// failure, any other value when it did not run (the user said No to
// deleting the assets). sendErrorLogs hands the error-log bundle over on the
// user's request; runInternetTest shows the internet test dialog modally with
// the page's connection choice (0 default, 1 direct, 2 proxy) and proxy text.
//
// An action left empty counts as not run. UnwiredOptionsActions gives actions
// that only write a line to the log and report failure, so the dialog works
// before the real actions are wired to it.
#pragma once

#include <functional>
#include <string>

namespace velmora::launcher {

class LauncherLog;

struct OptionsActions {
    std::function<int()> resetDatabase;
    std::function<int()> deleteAssets;  // asks for confirmation itself
    std::function<int()> deleteTempFiles;
    std::function<int()> deleteUiCache;
    std::function<void()> sendErrorLogs;
    std::function<void(int connectionChoice, const std::u16string& proxy)> runInternetTest;
};

OptionsActions UnwiredOptionsActions(LauncherLog* log);

}  // namespace velmora::launcher
