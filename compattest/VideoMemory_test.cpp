// Video and AGP memory probes on fixture machines.
#include "compattest/VideoMemory.h"

#include <gtest/gtest.h>

namespace velmora::compat {
namespace {

// Two adapters; the Direct3D adapter's monitor 2 is driven by DISPLAY2.
const std::string kTwoAdapters =
    "library.ddraw = DirectDrawCreateEx DirectDrawEnumerateExA\n"
    "ddraw.device.0 = 1 | \\\\.\\DISPLAY1\n"
    "ddraw.device.1 = 2 | \\\\.\\DISPLAY2\n"
    "display.0 = \\\\.\\DISPLAY1 | PCI\\VEN_1002&DEV_0001 | 5\n"
    "display.1 = \\\\.\\display2 | PCI\\VEN_10DE&DEV_0002 | 1\n"
    "wmi.available = 1\n"
    "wmi.controller.0 = PCI\\VEN_1002&DEV_0001\\4&1 | 67108864\n"
    "wmi.controller.1 = PCI\\VEN_10DE&DEV_0002\\4&2 | 268435456\n";

// Each row is one fixture machine, and the lookup runs through several tables. Monitor 2 is ddraw
// device \\.\DISPLAY2, which matches display.1 despite its lower-case name; that entry's PCI id
// begins the id of wmi.controller.1, whose 268435456 is the answer. A failing row breaks one link
// of this chain.
TEST(VideoMemory, AdapterMemoryOfTheMonitorsController) {
    struct Case {
        const char* name;
        // Rows append lines to kTwoAdapters and rely on a later line replacing an earlier one with
        // the same key, so a row states only what differs.
        std::string machine;
        uint32_t monitor;
        dx::HRESULT result;
        // Zero in each failing row: the output must be cleared, not just accompanied by E_FAIL.
        uint32_t bytes;
    } cases[] = {
        {"second adapter, matched case-insensitively by name", kTwoAdapters, 2, dx::S_OK, 268435456},
        {"first adapter", kTwoAdapters, 1, dx::S_OK, 67108864},
        {"monitor no device reports", kTwoAdapters, 3, dx::E_FAIL, 0},
        {"DirectDraw without its enumeration", kTwoAdapters + "library.ddraw = DirectDrawCreateEx\n", 2, dx::E_FAIL, 0},
        {"no DirectDraw", kTwoAdapters + "library.ddraw = none\n", 2, dx::E_FAIL, 0},
        {"unreadable memory stops at the matching controller",
         kTwoAdapters + "wmi.controller.1 = PCI\\VEN_10DE&DEV_0002\\4&2 | -\n"
                        "wmi.controller.2 = PCI\\VEN_10DE&DEV_0002\\4&3 | 1024\n",
         2, dx::E_FAIL, 0},
        {"a mirroring driver of that name is skipped",
         kTwoAdapters + "display.1 = \\\\.\\DISPLAY2 | PCI\\VEN_MIRROR | 9\n"
                        "display.2 = \\\\.\\DISPLAY2 | PCI\\VEN_10DE&DEV_0002 | 1\n",
         2, dx::S_OK, 268435456},
        {"a device not attached to the desktop is skipped", kTwoAdapters + "display.1 = \\\\.\\DISPLAY2 | PCI\\VEN_10DE&DEV_0002 | 0\n",
         2, dx::E_FAIL, 0},
        {"connection refused", kTwoAdapters + "wmi.connect = 0\n", 2, dx::E_FAIL, 0},
        {"no management service", kTwoAdapters + "wmi.available = 0\n", 2, dx::E_FAIL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = std::make_shared<const dx::DxMachine>(dx::DxMachine::Parse(c.machine));
        // 99 is no row's expected size, so a call that fails without writing its output is caught
        // by the comparison with 0.
        uint32_t bytes = 99;
        EXPECT_EQ(GetAdapterMemoryViaWMI(machine, c.monitor, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// Indexes 0 to 9 get a foreign id, which also replaces the two controllers of kTwoAdapters. The
// sole match for monitor 2 is then index 10, the eleventh, so E_FAIL shows that the search ended
// before it; a longer search would find the 5 there.
TEST(VideoMemory, OnlyTheFirstTenControllersAreExamined) {
    std::string machine = kTwoAdapters;
    for (int i = 0; i < 11; ++i)
        machine += "wmi.controller." + std::to_string(i) + " = " +
                   (i == 10 ? "PCI\\VEN_10DE&DEV_0002 | 5" : "PCI\\VEN_OTHER | 1") + "\n";
    uint32_t bytes = 0;
    EXPECT_EQ(GetAdapterMemoryViaWMI(std::make_shared<const dx::DxMachine>(dx::DxMachine::Parse(machine)), 2, bytes),
              dx::E_FAIL);
}

// Asks one machine three independent questions: AGP memory through DirectDraw, then AGP text and
// display memory through the diagnostic service. Each row breaks or alters one source, and the
// columns show that the answers from the other source stay as they were.
TEST(VideoMemory, DirectDrawAndDiagnosticServiceAnswers) {
    const std::string base =
        "library.ddraw = DirectDrawCreateEx\nddraw.agp = 268435456 134217728\ndxdiag.available = 1\n"
        "dxdiag.DxDiag_DisplayDevices.0.bAGPEnabled = bool:1\n"
        "dxdiag.DxDiag_DisplayDevices.0.bAGPExistenceValid = bool:0\n"
        "dxdiag.DxDiag_DisplayDevices.0.bAGPExists = bool:1\n"
        "dxdiag.DxDiag_DisplayDevices.0.szAGPStatusEnglish = bstr:Enabled\n"
        "dxdiag.DxDiag_DisplayDevices.0.szDisplayMemoryEnglish = bstr:128.0 MB\n";
    struct Case {
        const char* name;
        std::string changes;
        bool agp;
        // "before" in this column means that the call must leave the caller's text untouched, as
        // when the service is absent.
        const char* agpText;
        bool display;
        // The whole megabytes read from the memory text: "128.0 MB" gives 128, while "n/a" gives a
        // failure and 0.
        int32_t megabytes;
    } cases[] = {
        {"existence unknown leaves it empty", "", true, "AGP Enabled = true,  AGP Exists = ,  AGP Status = Enabled", true, 128},
        {"existence known",
         "dxdiag.DxDiag_DisplayDevices.0.bAGPExistenceValid = bool:1\n", true,
         "AGP Enabled = true,  AGP Exists = true,  AGP Status = Enabled", true, 128},
        {"cooperative level refused", "ddraw.cooperative = 0\n", false, "AGP Enabled = true,  AGP Exists = ,  AGP Status = Enabled", true, 128},
        {"no DirectDraw object", "ddraw.create = 0\n", false, "AGP Enabled = true,  AGP Exists = ,  AGP Status = Enabled", true, 128},
        {"no service", "dxdiag.available = 0\n", true, "before", false, 0},
        {"memory text without a number", "dxdiag.DxDiag_DisplayDevices.0.szDisplayMemoryEnglish = bstr:n/a\n", true,
         "AGP Enabled = true,  AGP Exists = ,  AGP Status = Enabled", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = std::make_shared<const dx::DxMachine>(dx::DxMachine::Parse(base + c.changes));
        uint32_t total = 0, free = 0;
        EXPECT_EQ(GetDirectDrawAGPMemory(machine, total, free), c.agp);
        // The free size is the second number of ddraw.agp. It is compared just where the call
        // succeeds, so the test fixes no output for a refused call.
        if (c.agp) {
            EXPECT_EQ(free, 134217728u);
        }
        std::string text = "before";
        GetDxDiagAGPText(machine, text);
        EXPECT_EQ(text, c.agpText);
        // Starting at -1 tells a failure that stores 0 from one that stores nothing.
        int32_t megabytes = -1;
        EXPECT_EQ(GetDxDiagDisplayMemory(machine, megabytes), c.display);
        EXPECT_EQ(megabytes, c.megabytes);
    }
}

}  // namespace
}  // namespace velmora::compat
