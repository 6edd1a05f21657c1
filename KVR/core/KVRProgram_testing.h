// Test support (included by tests only): the main program set up as an internal run in a
// temporary tree, with a home-model core that holds the "Config" resource database, a
// render kernel whose display is in a chosen video mode, a world manager, and a main task
// whose members the tests set.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace kvr_testing {

class TestTask : public KVRTask {
public:
    using KVRTask::config;
    using KVRTask::core;
    using KVRTask::databaseSystem;
    using KVRTask::homeManager;
    using KVRTask::initState;
    using KVRTask::input;
    using KVRTask::lastInputTime;
    using KVRTask::lastMoveTime;
    using KVRTask::loginID;
    using KVRTask::loginUsername;
    using KVRTask::mainThreadSleeping;
    using KVRTask::os;
    using KVRTask::quitRequested;
    using KVRTask::renderKernel;
    using KVRTask::resolutionSuffix;
    using KVRTask::shuttingDown;
    using KVRTask::userInterfaceLoaded;
    using KVRTask::windowSize;
    using KVRTask::startTime;
    using KVRTask::timeSinceAppStartSec;
    using KVRTask::timeSinceLastInput;
    using KVRTask::timeSinceLastMove;
    using KVRTask::timeSinceLastSave;
};

struct Program {
    velmora::testing::ScopedFolders folders;
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
    KVRResourceManager resources;
    KVRWorldManager world;
    KVRCore core;
    std::unique_ptr<TestTask> task;

    explicit Program(bool withConfigDatabase = true) {
        KVRTask::CheckAndCreateFolderStructure(RunInternal);
        os.GetOptions().Init(u"Tarnwick", u"-windowed");
        kernel.Init(&os, nullptr);
        if (withConfigDatabase) resources.AddDatabase(Pyx::PString(u"Config"), folders.app().u16string());
        core.SetResourceManager(&resources);
        core.SetRenderKernel(&kernel);
        core.SetWorldManager(&world);
        task = std::make_unique<TestTask>();
        task->core = &core;
        task->os = &os;
    }

    // The display reports this video mode as its current one.
    void SetVideoMode(uint32_t width, uint32_t height) {
        kernel.GetDisplay()->SetVideoModes({{width, height, 32, 60}});
        kernel.GetDisplay()->SetFullscreenMode({width, height, 32, 60});
    }

    std::filesystem::path ConfigFile() const { return folders.app() / "Data" / "Config" / "config.txt"; }
    // Writes "config.txt" (UTF-8 text of the configuration syntax).
    void WriteConfig(const std::string& text) const {
        std::filesystem::create_directories(ConfigFile().parent_path());
        velmora::testing::WriteFile(ConfigFile(), "version 1.00\n" + text);
    }
    // The saved file as UTF-8 text (it is written as UTF-16LE after FF FE).
    std::string ReadConfigText() const {
        std::string bytes = velmora::testing::ReadFile(ConfigFile());
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF) return bytes;
        std::u16string wide((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return Pyx::Utf16ToUtf8(wide);
    }
};

}  // namespace kvr_testing
