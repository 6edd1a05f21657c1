/*
 * Checks the hardware record from both ends: findings and display device ids are formatted or
 * written to a temporary folder, then compared as bytes or read back with the configuration
 * parser. Expected texts are the sanitised ones, so what reads back can differ from what was put
 * in. The id lookup, the sanitiser and the listing of graphics cards also get tests of their own,
 * on made-up ids and a made-up device folder, so results don't depend on the machine's hardware.
 */
#include "compattest/HardwareRecord.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/HardwareRecord_testing.h"
#include "testing/TempDir.h"

namespace velmora::compat {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

const std::filesystem::path kTestData = KVRDIAG_TESTDATA;

// The primary device comes second, so code that took the first entry would report 1234 and 1111
// instead of 10DE and 0281.
const std::vector<DisplayDevice> kNvidia = {{"PCI\\VEN_1234&DEV_1111", false}, {"PCI\\VEN_10DE&DEV_0281&SUBSYS_0", true}};

TEST(HardwareRecord, GoldenBytesParseBackWithTheConfigurationParser) {
    TempDir dir;
    HardwareRecord record;
    testing::FillFindings(record);
    ASSERT_TRUE(WriteHardwareRecord(record, kNvidia, dir / "KVRHardwareDiag.txt"));
    std::string bytes = ReadFile(dir / "KVRHardwareDiag.txt");
    // The byte comparison catches changes of spacing, order or line ends that the parser would
    // accept. The values set by FillFindings and the golden file must change together.
    EXPECT_EQ(bytes, ReadFile(kTestData / "KVRHardwareDiag.golden.txt"));

    Pyx::ConfigParser parser;
    ASSERT_EQ(parser.Parse(Pyx::W((dir / "KVRHardwareDiag.txt").string()).c_str()), 0);
    const Pyx::ConfigData& root = *parser.GetConfig();
    auto node = [&](const char* key) -> const Pyx::ConfigData& {
        std::u16string name = Pyx::W(key);
        return root(Pyx::PString(std::u16string_view(name)));
    };
    auto text = [&](const char* key) {
        Pyx::PString v;
        node(key) >> v;
        return Pyx::N(v.View());
    };
    auto number = [&](const char* key) {
        // Starts at a value no check expects, so a read that stores nothing cannot pass for a real
        // 0 such as AGPMemRun.
        int v = -1;
        node(key) >> v;
        return v;
    };
    EXPECT_EQ(text("VendorID"), "10DE");
    EXPECT_EQ(text("DeviceID"), "0281");
    // Each quote, the tab and both bytes of the accented letter became one space: after 4200 that
    // makes 1 + 2 + 1 = 4 spaces. The backslash is escaped in the file and reads back as one.
    EXPECT_EQ(text("CardType"), "GeForce  Ti  4200    C:\\drivers");
    EXPECT_EQ(text("OGLString"), "OpenGL : Version 4.5 Mesa  llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(text("D3DString"), "");
    EXPECT_EQ(number("CPUSpeed"), 2394);
    EXPECT_EQ(number("DriverAge"), 13);
    EXPECT_EQ(number("VideoMem"), 256);
    EXPECT_EQ(number("AGPMemRun"), 0);
    const Pyx::ConfigData& desk = node("DeskTopData");
    ASSERT_EQ(desk.GetArrayCount(), 3);
    EXPECT_EQ(desk.GetIntArray()[0], 1280);
    EXPECT_EQ(desk.GetIntArray()[1], 1024);
    EXPECT_EQ(desk.GetIntArray()[2], 32);
}

TEST(HardwareRecord, DefaultsWithoutADisplayDevice) {
    HardwareRecord record;
    std::string bytes = FormatHardwareRecord(record, {});
    EXPECT_EQ(bytes.substr(0, 13), "version 1.0\r\n");
    for (const char* line : {"VendorID = \"<unknown>\";\r\n", "CPUSpeed = 1;\r\n", "InitOGL = 0;\r\n",
                             "OGLString = \"\";\r\n", "DeskTopData = 0,0,0;\r\n", "DriverAgeRun = 0;\r\n",
                             "DriverAge = 1000;\r\n"})
        EXPECT_NE(bytes.find(line), std::string::npos) << line;
    // One version line plus 24 settings, each on a line of its own.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 25);
    EXPECT_TRUE(bytes.ends_with("VideoMem = 0;\r\n"));
}

TEST(HardwareRecord, VendorAndDeviceOnlyBehindTheirMarkers) {
    struct {
        const char* id;
        bool primary;
        bool found;
        const char* vendor;
        const char* device;
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_0281&SUBSYS_00000000", true, true, "10DE", "0281"},
        {"PCI\\VEN_8086", true, true, "8086", "<unknown>"},
        {"PCI\\VEN_80", true, true, "<unknown>", "<unknown>"},
        {"ROOT\\BASICDISPLAY", true, true, "<unknown>", "<unknown>"},
        {"PCI\\VEN_\"X\"\\&DEV_\t12\n", true, true, " X \\", " 12 "},
        {"", true, false, "keep", "keep"},
        {"PCI\\VEN_10DE&DEV_0281", false, false, "keep", "keep"},
    };
    for (const auto& c : cases) {
        std::string vendor = "keep", device = "keep";
        // An id takes the four characters behind its marker, sanitised afterwards: the quoted X
        // with its backslash gives space, X, space, backslash. A missing marker or fewer than four
        // characters gives <unknown>, still with true. Without a primary device that has an id,
        // the result is false and both outputs keep their old text.
        EXPECT_EQ(ReadDisplayDeviceIds({{c.id, c.primary}}, vendor, device), c.found) << c.id;
        EXPECT_EQ(vendor, c.vendor) << c.id;
        EXPECT_EQ(device, c.device) << c.id;
    }
}

TEST(HardwareRecord, SanitiseKeepsTheLength) {
    std::string text = "a\"b\r\nc\t\xC3\xA0~!";
    SanitiseRecordText(text);
    // Eleven bytes in, eleven out: line ends become two spaces, and the tab with the two bytes
    // above 0x7F three.
    EXPECT_EQ(text, "a b  c   ~!");
}

TEST(HardwareRecord, ADriverTextOfAnyBytesStillParses) {
    TempDir dir;
    HardwareRecord record;
    // The counter is an int because an 8-bit one would wrap before 256 and never end the loop.
    // Zero, quote and backslash are among the bytes added.
    for (int b = 0; b < 256; ++b) record.DriverAgeString += static_cast<char>(b);
    record.CardType = std::string(20000, 'x');  // longer than the scanner takes in one match
    ASSERT_TRUE(WriteHardwareRecord(record, {}, dir / "r.txt"));
    Pyx::ConfigParser parser;
    EXPECT_EQ(parser.Parse(Pyx::W((dir / "r.txt").string()).c_str()), 0);
}

TEST(HardwareRecord, WriteFailuresAndLinks) {
    TempDir dir;
    HardwareRecord record;
    // The missing parent folder is not created; the write just reports failure.
    EXPECT_FALSE(WriteHardwareRecord(record, {}, dir / "missing" / "r.txt"));
    EXPECT_FALSE(WriteHardwareRecord(record, {}, ""));
    // A link planted at the path is replaced, and what it points at is untouched.
    WriteFile(dir / "victim.txt", "keep");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "r.txt");
    ASSERT_TRUE(WriteHardwareRecord(record, {}, dir / "r.txt"));
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "r.txt"));
}

TEST(DisplayDevices, PrimaryCardFromTheDrmFolder) {
    TempDir dir;
    // A null argument leaves that file out, as for card2, which has no boot_vga.
    auto card = [&](const char* name, const char* vendor, const char* device, const char* boot) {
        std::filesystem::create_directories(dir / name / "device");
        if (vendor) WriteFile(dir / name / "device" / "vendor", vendor);
        if (device) WriteFile(dir / name / "device" / "device", device);
        if (boot) WriteFile(dir / name / "device" / "boot_vga", boot);
    };
    card("card10", "0x1002\n", "0x67df\n", "0\n");
    card("card1", "0x10de\n", "0x1c82\n", "1\n");
    card("card1-HDMI-A-1", "0x9999\n", "0x9999\n", "1\n");  // a connector, not a card
    card("card2", "junk", "0x1\n", nullptr);
    std::vector<DisplayDevice> devices = EnumerateDisplayDevices(dir.path());
    ASSERT_EQ(devices.size(), 3u);
    // The 0x prefix and line end are dropped and the hex digits put in upper case.
    EXPECT_EQ(devices[0].deviceId, "PCI\\VEN_10DE&DEV_1C82");
    EXPECT_TRUE(devices[0].primary);
    // An unreadable vendor leaves the id empty but keeps the card in the list. Cards are ordered
    // by number, since by name card10 would come before card2.
    EXPECT_EQ(devices[1].deviceId, "");
    EXPECT_EQ(devices[2].deviceId, "PCI\\VEN_1002&DEV_67DF");
    EXPECT_FALSE(devices[2].primary);
    EXPECT_TRUE(EnumerateDisplayDevices(dir / "none").empty());
}

}  // namespace
}  // namespace velmora::compat
