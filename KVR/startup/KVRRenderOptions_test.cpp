/*
 * Checks how the render settings become the engine's option line, how the interface order gets
 * back into "config.txt", and how the previous run's log decides whether start-up crashed. The
 * fixture writes prepared texts to the paths KVRTask reports, calls KVRRenderOptions, then
 * compares the returned line, the saved file and the message boxes. The crash answer is shared by
 * the whole process, so it has to be forgotten around each fixture test and whenever a new log is
 * to be judged. A separate table at the end covers KVRAssignAnsiText.
 */
#include "KVR/startup/KVRRenderOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

std::string Fixture(const std::string& name) { return ReadFile(fs::path(KVR_STARTUP_TESTDATA) / name); }

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty text is found at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Upper(std::string text) {
    // toupper is only defined for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The line that every default gives.
const std::string kDefaultLine =
    "-render=DirectX9,OpenGL -width=1024 -height=768 -showrenderAPI=false -showFPS=false -windowed "
    "-vsync=0 -multisample=0 -maxAnisotropy=1 -GlobalTextureResolution=0 "
    "-ReflectPlaneEnabled=false -ReflectPlaneRenderSize=256 -ReflectPlaneMinPriority=10 -ReflectPlaneFilter=true "
    "-ReflectCubeEnabled=true -ShadowmapEnabled=true -ShadowmapAnimated=true -SSAOEnabled=true -BloomEnabled=true ";

class RenderOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Later steps write straight into the config and log folders, so a test cannot go on
        // without them.
        ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunInternal));
        KVRRenderOptions::ForgetStartupCrash();
    }
    // Without this, a later test in the same process would get the answer drawn from this test's
    // log.
    void TearDown() override { KVRRenderOptions::ForgetStartupCrash(); }

    fs::path Folder(KVRFolderType type) { return velmora::platform::OsPath(KVRTask::GetFolder(type).View()); }
    fs::path ConfigFile() { return Folder(FolderUserConfig) / "config.txt"; }
    fs::path LogFile() { return Folder(FolderLog) / "KVRLog.txt"; }
    std::string App() { return Pyx::Utf16ToUtf8(KVRTask::GetApplicationFolderPath().View()); }
    // Fixture logs hold placeholders because the program's folder differs from machine to machine.
    // The search is case-sensitive, so "{APP}" becomes the folder as it is and "{app}" the same
    // folder in capitals, which lets a log name it in another letter case.
    void WriteLog(const std::string& fixture) {
        std::string text = Replace(Fixture(fixture), "{APP}", App());
        WriteFile(LogFile(), Replace(text, "{app}", Upper(App())));
    }
    // Fresh options on every call keep one case's command line from reaching the next; the kept
    // crash answer is not reset here.
    std::string Line(const std::u16string& commandLine, bool& built) {
        Pyx::Options options;
        options.Init(u"velmora", commandLine);
        return Pyx::Utf16ToUtf8(KVRRenderOptions::BuildLine(options, built));
    }
    // Gives the setting from its name up to, but without, the semicolon, such as RenderAPI =
    // "DirectX9,OpenGL". If no semicolon follows, the rest of the text is returned.
    std::string SavedRenderApi() {
        // The file is UTF-16LE: keep the ASCII bytes.
        std::string ascii;
        // An ASCII character is stored as its own byte and a zero byte, so 'R' arrives as 0x52
        // 0x00 and only 0x52 is kept. The test also drops the byte order mark, whose bytes lie
        // outside the range.
        for (char c : ReadFile(ConfigFile()))
            if (c > 0 && c < 0x7f) ascii += c;
        std::size_t at = ascii.find("RenderAPI");
        if (at == std::string::npos) return "<none>";
        std::size_t end = ascii.find(';', at);
        return ascii.substr(at, end - at);
    }

    velmora::testing::ScopedFolders folders;
    velmora::platform::ScriptedMessageBoxes boxes;
};

TEST_F(RenderOptionsTest, OptionLinesFromSettingsFiles) {
    struct Case {
        const char* fixture;  // null: no file
        std::u16string commandLine;
        bool built;
        std::string line;
    };
    // The third and fourth cases both pass -vsync=0 and -multiSample=2. Without -OverrideConfig
    // the file's 1 and 4 stay; with it the line carries 0 and 2. An unknown interface given as an
    // override falls back to the default order while the file's other values remain.
    const Case cases[] = {
        {"render_full.txt", u"",
         true,
         "-render=OpenGL,DirectX9 -width=1600 -height=900 -showrenderAPI=true -showFPS=true -windowed "
         "-vsync=1 -multisample=4 -maxAnisotropy=8 -GlobalTextureResolution=2 "
         "-ReflectPlaneEnabled=true -ReflectPlaneRenderSize=512 -ReflectPlaneMinPriority=3 -ReflectPlaneFilter=false "
         "-ReflectCubeEnabled=false -ShadowmapEnabled=false -ShadowmapAnimated=false -SSAOEnabled=false "
         "-BloomEnabled=false "},
        {"render_full.txt", u"-safeMode", true, kDefaultLine},
        {"render_full.txt", u"-Render=DirectX9 -vsync=0 -multiSample=2", true,
         "-render=OpenGL,DirectX9 -width=1600 -height=900 -showrenderAPI=true -showFPS=true -windowed "
         "-vsync=1 -multisample=4 -maxAnisotropy=8 -GlobalTextureResolution=2 "
         "-ReflectPlaneEnabled=true -ReflectPlaneRenderSize=512 -ReflectPlaneMinPriority=3 -ReflectPlaneFilter=false "
         "-ReflectCubeEnabled=false -ShadowmapEnabled=false -ShadowmapAnimated=false -SSAOEnabled=false "
         "-BloomEnabled=false "},
        {"render_full.txt", u"-OverrideConfig -Render=DirectX9 -vsync=0 -multiSample=2 -BloomEnabled=true", true,
         "-render=DirectX9 -width=1600 -height=900 -showrenderAPI=true -showFPS=true -windowed "
         "-vsync=0 -multisample=2 -maxAnisotropy=8 -GlobalTextureResolution=2 "
         "-ReflectPlaneEnabled=true -ReflectPlaneRenderSize=512 -ReflectPlaneMinPriority=3 -ReflectPlaneFilter=false "
         "-ReflectCubeEnabled=false -ShadowmapEnabled=false -ShadowmapAnimated=false -SSAOEnabled=false "
         "-BloomEnabled=true "},
        {"render_full.txt", u"-OverrideConfig -Render=Vulkan", true,
         "-render=DirectX9,OpenGL -width=1600 -height=900 -showrenderAPI=true -showFPS=true -windowed "
         "-vsync=1 -multisample=4 -maxAnisotropy=8 -GlobalTextureResolution=2 "
         "-ReflectPlaneEnabled=true -ReflectPlaneRenderSize=512 -ReflectPlaneMinPriority=3 -ReflectPlaneFilter=false "
         "-ReflectCubeEnabled=false -ShadowmapEnabled=false -ShadowmapAnimated=false -SSAOEnabled=false "
         "-BloomEnabled=false "},
        {"render_window_three.txt", u"", true, Replace(kDefaultLine, "-vsync=0", "-vsync=1")},
        {"render_api_injected.txt", u"", true, kDefaultLine},
        {"render_two_roots.txt", u"", false, ""},
        {"render_broken.txt", u"", false, ""},
        {nullptr, u"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture ? c.fixture : "no file") + " " + Pyx::Utf16ToUtf8(c.commandLine));
        // Building writes the interface order back, so the file of the case before must go, above
        // all for the case that expects none.
        fs::remove(ConfigFile());
        if (c.fixture) WriteFile(ConfigFile(), Fixture(c.fixture));
        // Starting from the opposite of the expected value makes the check fail if BuildLine
        // leaves `built` untouched.
        bool built = !c.built;
        EXPECT_EQ(Line(c.commandLine, built), c.line);
        EXPECT_EQ(built, c.built);
    }
    // None of these cases has a crash log, so even a rejected interface list or a broken file must
    // stay without a box.
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(RenderOptionsTest, TheInterfaceOrderIsWrittenBackAndSafeModeTouchesNothing) {
    WriteFile(ConfigFile(), Fixture("render_api_injected.txt"));
    const std::string before = ReadFile(ConfigFile());
    bool built = false;
    // The file holds a value that a normal build would replace, so unchanged bytes show that safe
    // mode skipped the write.
    Line(u"-safeMode", built);
    EXPECT_EQ(ReadFile(ConfigFile()), before);

    Line(u"", built);
    EXPECT_EQ(SavedRenderApi(), "RenderAPI = \"DirectX9,OpenGL\"");

    // Build hands the line to the engine options.
    Pyx::Options options;
    options.Init(u"velmora", u"-LogFile=here.txt");
    KVRRenderOptions::Build(options);
    std::u16string render;
    EXPECT_TRUE(options.Get(u"render", render, u""));
    EXPECT_EQ(render, u"DirectX9,OpenGL");
    // "-windowed" carries no value in the line, so it is asked for as a plain switch.
    EXPECT_TRUE(options.Get(u"windowed"));
    EXPECT_FALSE(options.Get(u"safeMode"));
}

TEST_F(RenderOptionsTest, CrashCheckOfThePreviousRunsLog) {
    struct Case {
        const char* log;  // null: no log
        bool crash;
    };
    const Case cases[] = {
        {"log_crash_elsewhere.txt", true},
        {"log_crash_in_program.txt", false},
        {"log_crash_in_program_other_case.txt", false},
        {"log_after_init.txt", false},
        {"log_exception_without_shutdown.txt", false},
        {"log_shutdown_without_exception.txt", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log ? c.log : "no log");
        fs::remove(LogFile());
        if (c.log) WriteLog(c.log);
        // Otherwise every case after the first would get the first case's kept answer.
        KVRRenderOptions::ForgetStartupCrash();
        EXPECT_EQ(KVRRenderOptions::CheckStartupCrash(), c.crash);
    }
}

TEST_F(RenderOptionsTest, ACrashSwapsTheInterfacesAndTellsTheUser) {
    WriteFile(ConfigFile(), Fixture("render_full.txt"));  // OpenGL first
    // Each pass starts from the order the pass before saved: OpenGL,DirectX9 becomes
    // DirectX9,OpenGL, and the second crash swaps it back.
    const char* expected[] = {"RenderAPI = \"DirectX9,OpenGL\"", "RenderAPI = \"OpenGL,DirectX9\""};
    for (const char* api : expected) {
        SCOPED_TRACE(api);
        // The entry asks before this run's log is opened, which empties the file.
        WriteLog("log_crash_elsewhere.txt");
        // The order matters: the new log is in place, the old answer is dropped, and the check
        // reads the log before OpenFile empties it. Line can then rely only on the kept answer.
        KVRRenderOptions::ForgetStartupCrash();
        ASSERT_TRUE(KVRRenderOptions::CheckStartupCrash());
        ASSERT_TRUE(Pyx::Log::OpenFile(LogFile().u16string().c_str()));
        EXPECT_EQ(fs::file_size(LogFile()), 0u);

        bool built = false;
        std::string line = Line(u"", built);
        Pyx::Log::CloseFile();
        EXPECT_EQ(SavedRenderApi(), api);
        // Cuts the expected setting down to its bare value, so RenderAPI = "DirectX9,OpenGL" is
        // compared as -render=DirectX9,OpenGL with the first word of the line.
        EXPECT_EQ(line.substr(0, line.find(' ')), std::string("-render=") + Replace(Replace(api, "RenderAPI = ", ""), "\"", ""));
    }
    auto shown = boxes.Shown();
    // One box for each of the two crashed starts.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, u"RENDERAPIFAILUREMESSAGE");
    EXPECT_EQ(shown[0].caption, u"Render API failure");
    EXPECT_EQ(shown[0].style, velmora::platform::MB_TASKMODAL | velmora::platform::MB_ICONINFORMATION);
    EXPECT_EQ(shown[0].owner, 0u);
}

}  // namespace

namespace {

TEST(AnsiText, AssignsInternedTextOrTellsWhyNot) {
    struct Case {
        const char* text;
        int length;
        bool ok;
        const char* expected;  // null: no text
    };
    // The last case gives length 4 for a text of twelve characters: it must be refused, not cut to
    // "does".
    const Case cases[] = {
        {nullptr, -1, true, ""},
        {"Exception @ 0x55d0", -1, true, "Exception @ 0x55d0"},
        {"K\xc3\xb6ln", -1, true, "K\xc3\xb6ln"},
        {"does not fit", 4, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        // The earlier text shows that a null input really empties the target and that a failure
        // does not leave the old text behind.
        Pyx::PString target(u"before");
        EXPECT_EQ(KVRAssignAnsiText(target, c.text, c.length), c.ok);
        if (c.expected) EXPECT_EQ(Pyx::Utf16ToUtf8(target.View()), c.expected);
        else EXPECT_TRUE(target.IsNull());
    }
}

}  // namespace
