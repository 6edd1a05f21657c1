// The plan of a large home costs nothing while the user is idle: the built program,
// with its window on a private Xvfb, holds a generated home of 100,000 objects and
// then one of a single object; between 5 and 15 seconds after each load the program
// uses at most twice the processor time with the large home as with the small one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using kvr_program_testing::CpuSeconds;
using velmora::platform::Process;

namespace {

// A home file of `count` objects without components, 0.5 m apart on a square grid. Each
// object's entry ends in a line of blanks, so that the file is as large as one the
// program writes for such objects (the home file's bound on memory per byte lets it in).
void WriteHome(const fs::path& file, int count) {
    std::ofstream out(file, std::ios::binary);
    out << "version 1.00\nHome\n{\n  Format = 1;\n"
           "  Info = \"Grid\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\";\n"
           "  InfoBytes = 0, 0, 0, 0, 0, 0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n";
    int side = 1;
    while (side * side < count) ++side;
    for (int i = 0; i < count; ++i)
        out << "  Object\n  {\n    ID = \"Obj-" << i << "\";\n    Asset = 0;\n    Position = " << (i % side) * 0.5
            << ", 0, " << (i / side) * 0.5 << ";\n" << std::string(160, ' ') << "\n  }\n";
    out << "}\n";
}

struct Idle {
    double cpu = -1.0;  // processor seconds used between 5 and 15 s after the load
    std::string output;
};

// Runs the program on `display` with a home of `count` objects; its idle processor time.
Idle IdleWith(const std::string& display, int count) {
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    const fs::path home = tree.folders.root() / "grid.home";
    WriteHome(home, count);
    const fs::path session = tree.folders.root() / "idle.session";
    velmora::testing::WriteFile(session, "wait 600\n");
    const fs::path output = tree.folders.root() / "velmora.out";
    auto started = Process::Start("/bin/sh",
                                  {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM,
                                   "-run_internal", "-Load=" + home.string(), "-Session=" + session.string()},
                                  Process::Options{tree.App(), {{"DISPLAY", display}}});
    Idle idle;
    if (!started) {
        idle.output = started.status().message;
        return idle;
    }
    Process program = std::move(*started);
    // The load's line, printed once, is looked for from the start of the output.
    velmora::testing::ProgramOutput lines(output, velmora::testing::Deadline::OfThisTest(), program);
    if (lines.Find("[Interface] loaded the home") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double before = CpuSeconds(program.id());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        idle.cpu = CpuSeconds(program.id()) - before;
    }
    program.Kill();
    program.Wait();
    idle.output = (lines.Failure().empty() ? "" : lines.Failure() + "\n") + velmora::testing::ReadFile(output);
    return idle;
}

TEST(PlanOnADisplay, IdleCostsNoMoreWithAHomeOf100000Objects) {
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    const Idle large = IdleWith(server.display, 100000);
    ASSERT_GE(large.cpu, 0.0) << large.output;
    EXPECT_NE(large.output.find("(100000 objects)"), std::string::npos) << large.output;
    const Idle small = IdleWith(server.display, 1);
    ASSERT_GE(small.cpu, 0.0) << small.output;
    std::printf("idle from 5 to 15 s after the load: %.2f s of processor time with 100,000 objects, %.2f s with one\n",
                large.cpu, small.cpu);
    // Twice the small home's, and a clock tick for the measure's own grain.
    EXPECT_LE(large.cpu, 2 * small.cpu + 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)))
        << large.cpu << " s with 100,000 objects against " << small.cpu << " s with one";
}

}  // namespace
