// Test support: the program in a tree of its own, online with the web service stand-in,
// playing sessions off-screen; the window is 1280 x 768, so the plan puts (x, z) at
// (640 + 40 x, 384 + 40 z). Play runs a session to its end and keeps what it printed;
// Write and Home put and read a file of the homes folder.
#pragma once

#include <filesystem>
#include <string>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "testing/WebServiceProgram.h"

namespace kvr_program_testing {

struct OnlineSession {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE};
    std::filesystem::path homes = tree.App() / "Homes";

    OnlineSession() {
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = 1280,768;\n  }\n}\n");
    }
    CapturedRun Play(const std::string& steps) const {
        const std::filesystem::path session = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(session, steps);
        return RunCapturing(VELMORA_PROGRAM, {"-run_internal", "-Session=" + session.string()}, tree.App(),
                            tree.folders.root() / "output.txt", {{"DISPLAY", ""}});
    }
    void Write(const std::string& name, const std::string& text) const { velmora::testing::WriteFile(homes / name, text); }
    std::string Home(const std::string& name) const { return NarrowFile(homes / name); }
};

}  // namespace kvr_program_testing
