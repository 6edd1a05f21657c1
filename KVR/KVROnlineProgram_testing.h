// Test support (tests only): the program in a tree of its own (ProgramTree), online with the
// web service stand-in serving a copy of the fixture catalogue (what the program uploads
// lands there; a test may add shared homes to it). The window is 1280 x 768 in every run (a
// run keeps its window's size in the settings), so the plan puts (x, z) at
// (640 + 40 x, 384 + 40 z). Sessions are played off-screen.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/WebServiceProgram.h"

namespace kvr_program_testing {

struct OnlineProgram {
    ProgramTree tree;
    std::filesystem::path catalogue = Copy(tree);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    std::filesystem::path output = tree.folders.root() / "output.txt";
    std::filesystem::path homes = tree.App() / "Homes";

    OnlineProgram() {
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = 1280,768;\n  }\n}\n");
    }
    static std::filesystem::path Copy(const ProgramTree& tree) {
        const std::filesystem::path copy = tree.folders.root() / "catalogue";
        std::filesystem::copy(WEBSERVICE_CATALOGUE, copy, std::filesystem::copy_options::recursive);
        return copy;
    }
    std::vector<std::string> Args(const std::string& steps, const std::vector<std::string>& more) const {
        const std::filesystem::path session = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(session, steps);
        std::vector<std::string> args = {"-run_internal", "-Session=" + session.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Plays `steps` to their end (while the program works); `more`: further arguments.
    CapturedRun Play(const std::string& steps, const std::vector<std::string>& more = {}) const {
        return RunCapturing(VELMORA_PROGRAM, Args(steps, more), tree.App(), output, {{"DISPLAY", ""}});
    }
    // Starts playing `steps`, its output in `output`.
    velmora::platform::Result<velmora::platform::Process> Start(
        const std::string& steps, std::vector<std::pair<std::string, std::string>> environment = {}) const {
        // The output starts empty: a wait never takes a line of an earlier run for this one's.
        std::filesystem::remove(output);
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM};
        for (const std::string& arg : Args(steps, {})) args.push_back(arg);
        environment.push_back({"DISPLAY", ""});
        return velmora::platform::Process::Start("/bin/sh", args,
                                                 velmora::platform::Process::Options{tree.App(), std::move(environment)});
    }
    std::string Output() const { return std::filesystem::exists(output) ? velmora::testing::ReadFile(output) : ""; }
    void Write(const std::string& name, const std::string& text) const { velmora::testing::WriteFile(homes / name, text); }
    std::string Home(const std::string& name) const { return NarrowFile(homes / name); }
};

// A home file's text titled `title`: `head` (levels and the like) and `objects` (object blocks).
inline std::string HomeFile(const std::string& title, const std::string& head, const std::string& objects) {
    return "version 1.00\nHome\n{\n    Format = 1;\n    Info = \"" + title +
           "\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", "
           "\"\";\n    InfoBytes = 0, 0, 0, 0, 0, 0;\n    SaveFlags = 0;\n    Restriction = 0;\n    Lightmapped = 0;\n" +
           head + objects + "}\n";
}

// Whether `lines` are said in `text`, in that order; the first missing one otherwise.
inline std::string Missing(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line, from);
        if (at == std::string::npos) return line;
        from = at + line.size();
    }
    return "";
}

}  // namespace kvr_program_testing
