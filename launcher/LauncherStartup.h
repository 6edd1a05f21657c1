// What the launcher does before its window opens: the display check, the
// clean-up of temporary files, the pending delete, the single instance (with
// the link-file hand-over to a running main program) and the replay of the
// values a self-update left in the registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/LauncherDocument.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/WindowBus.h"

namespace velmora::launcher {

struct DisplaySettings {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};
// At least 1024 x 768 at 32 bits per pixel; settings that cannot be read pass.
bool DisplayCheckPasses(const std::optional<DisplaySettings>& current);

// Deletes the plain files "Velmora*.tmp", "KVR*.tmp" and "KVRT*.tmp.*" (ASCII
// case ignored) in `tempFolder`; nothing for an empty path or one longer than
// 259 characters. Gives the number deleted.
int DeleteLeftoverTempFiles(const std::filesystem::path& tempFolder);

// "Settings" "DeleteFile": deletes the file it names (failure ignored) and empties the value.
void RunPendingDelete(platform::RegistryStore registry);

enum class InstanceCheck {
    Run,                 // this launcher holds "Global\KVRLauncher" and may run
    AnotherLauncher,     // another launcher runs (its window was brought to the front or string 24 shown)
    MainProgramRunning,  // the main program runs (link file handed over, window to the front or string 24 shown)
    Failed,              // the mutex could not be made
};

struct InstanceResult {
    InstanceCheck check = InstanceCheck::Failed;
    std::optional<platform::NamedMutex> mutex;  // held when check is Run
};

// `linkFile`: the file named on the command line (handed over only when it is a ".kvrlink").
InstanceResult CheckSingleInstance(platform::WindowBus& bus, uint16_t language, const std::u16string& linkFile);

// Copies a ".kvrlink" file over "<appdata>/Velmora/TempKVRLink.kvrlink"; false when nothing was copied.
bool HandOverLinkFile(const std::u16string& file);

// "Settings" "OpenFile" and "CommandLine": each non-empty value is emptied and
// given to the document (file and credentials, pass-through switches).
void ReplayRegistryHandOver(platform::RegistryStore registry, LauncherDocument* document);

}  // namespace velmora::launcher
