// DirectX version detection: the diagnostic service first, else the file table.
#include "compattest/DirectXVersion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::compat {
namespace {

// Puts the same system folder line in front of every machine, so a case lists only the service and
// file keys it is about.
std::shared_ptr<const dx::DxMachine> Parse(const std::string& text) {
    return std::make_shared<const dx::DxMachine>(dx::DxMachine::Parse("system.folder = /sys32\n" + text));
}

const std::string kDxDiag = "dxdiag.available = 1\n";
// Builds a service that answers all three values. Each value carries a type prefix such as "ui4:"
// or "bstr:", and a case can pass another type on purpose: "i4:9" for the major makes detection
// turn to the file table.
std::string Diag(const std::string& major, const std::string& minor, const std::string& letter) {
    return kDxDiag + "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = " + major +
           "\ndxdiag.DxDiag_SystemInfo.dwDirectXVersionMinor = " + minor +
           "\ndxdiag.DxDiag_SystemInfo.szDirectXVersionLetter = " + letter + "\n";
}

// Each case checks number and text together against its own machine. The cases that append lines
// behind Diag show when the service's answer is dropped in favour of the files. For 8.1b the
// number is (8 << 16) | (1 << 8) | 2 = 0x80102.
TEST(DirectXVersion, FromTheServiceOrTheFiles) {
    struct Case {
        const char* name;
        std::string machine;
        uint32_t number;
        const char* text;
    } cases[] = {
        {"service 9.0c", Diag("ui4:9", "ui4:0", "bstr:c"), (9u << 16) | 3u, "9.0c"},
        {"service upper-case letter", Diag("ui4:8", "ui4:1", "bstr:B"), (8u << 16) | (1u << 8) | 2u, "8.1b"},
        {"service blank letter", Diag("ui4:9", "ui4:0", "bstr: "), 9u << 16, "9.0"},
        {"major of another type: files decide", Diag("i4:9", "ui4:0", "bstr:c") + "file.ddraw.dll.version = 4.7.0.700\n",
         7u << 16, "7.0"},
        {"service not initialising: files decide", Diag("ui4:9", "ui4:0", "bstr:c") + "dxdiag.init = 0\n",
         0, "0.0"},
        {"8.0 from ddraw 5.x when d3d8 is too old",
         "file.ddraw.dll.version = 5.1.2258.400\nfile.d3d8.dll.version = 5.1.2600.0\n", 8u << 16, "8.0"},
        {"8.1a", "file.ddraw.dll.version = 5.1.2258.400\nfile.d3d8.dll.version = 5.1.2600.901\n",
         (8u << 16) | (1u << 8) | 1u, "8.1a"},
        {"ddraw 4.x rows do not take a 5.0 second part",
         "file.ddraw.dll.version = 4.8.0.399\n", 7u << 16, "7.0"},
        {"d3d9 without version information is not 9.0",
         "file.ddraw.dll.version = 5.1.2258.400\nfile.d3d9.dll.version = none\n", 8u << 16, "8.0"},
        {"d3d9 with any version is 9.0", "file.d3d9.dll.version = 0.0.0.1\n", 9u << 16, "9.0"},
        {"the last row that holds wins", "file.d3d9.dll.version = 1.0.0.0\nfile.dinput.dll.version = 4.7.0.716\n",
         9u << 16, "9.0"},
        {"nothing at all", "", 0, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values that no case expects, so a result of 0 or "0.0" proves
        // that the call wrote them.
        uint32_t number = 77;
        char text[19] = "junk";
        // S_OK is expected even for the empty machine, because the file table still answers 0.0
        // when no row holds.
        EXPECT_EQ(DetectDirectXVersion(Parse(c.machine), &number, text, sizeof text), dx::S_OK);
        EXPECT_EQ(number, c.number);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(DirectXVersion, TextIsCutToItsBufferAndOutputsMayBeAbsent) {
    auto machine = Parse(Diag("ui4:9", "ui4:0", "bstr:c"));
    // Four bytes hold "9.0" and its terminator, so it is the letter of "9.0c" that gets cut.
    char small[4];
    EXPECT_EQ(DetectDirectXVersion(machine, nullptr, small, sizeof small), dx::S_OK);
    EXPECT_STREQ(small, "9.0");
    EXPECT_EQ(DetectDirectXVersion(machine, nullptr, nullptr, 0), dx::S_OK);
    // Huge or strange values from the service never overrun the text.
    char text[19];
    uint32_t number = 0;
    // The largest 32-bit numbers take ten digits each and \x01 is not a letter. The result and the
    // length of the text are checked, not what the text says.
    EXPECT_EQ(DetectDirectXVersion(Parse(Diag("ui4:4294967295", "ui4:4294967295", "bstr:\x01")), &number, text,
                                   sizeof text),
              dx::S_OK);
    EXPECT_LT(std::strlen(text), sizeof text);

    uint32_t high = 0, low = 0;
    // Lookup goes by the file's own name: the d3d9 path finds the d3d9 line, while ddraw.dll has
    // no line and gives E_FAIL.
    dx::DxMachine m = dx::DxMachine::Parse("file.d3d9.dll.version = 5.3.2600.2180\n");
    EXPECT_EQ(ReadFileVersion(m, nullptr, &high, &low), dx::E_INVALIDARG);
    EXPECT_EQ(ReadFileVersion(m, "c:\\x\\d3d9.dll", nullptr, &low), dx::E_INVALIDARG);
    EXPECT_EQ(ReadFileVersion(m, "c:\\x\\ddraw.dll", &high, &low), dx::E_FAIL);
    EXPECT_EQ(ReadFileVersion(m, "c:\\x\\d3d9.dll", &high, &low), dx::S_OK);
    // 5.3.2600.2180 splits into 5 and 3 in the high half, 0x50003, and 2600 and 2180 in the low
    // half, 0x0A280884.
    EXPECT_EQ(high, (5u << 16) | 3u);
    EXPECT_EQ(low, (2600u << 16) | 2180u);
}

}  // namespace
}  // namespace velmora::compat
