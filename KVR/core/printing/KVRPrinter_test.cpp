#include "KVRPrinter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/core/KVRAppMsg.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PngFile.h"
#include "platform/Printer.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "standins/PyxCore/PyxEventCallBack.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/TempDir.h"

namespace {

namespace gdi = velmora::platform;
using Stand = gdi::PrintStandIn;

// Collects the status keys of PrintJobStatus as the main thread's pump delivers them.
class Statuses {
public:
    Statuses() {
        Pyx::EventSystem::GetSingleton()->SetMainThread();
        Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRAppMsg::PrintJobStatus, Handle(), true);
    }
    // The callback holds this object's address, so the interest must end before the object does.
    ~Statuses() { Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRAppMsg::PrintJobStatus, Handle()); }
    // The printer sends its status deferred, so On is not reached until the queue is processed
    // here. Moving the vector out leaves it empty, so each call returns just the keys since the
    // last one.
    std::vector<std::string> Take() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return std::move(keys_);
    }

private:
    Pyx::EventCallBackExternal Handle() {
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<Statuses>(u"Statuses::On", this, &Statuses::On));
    }
    void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
        keys_.push_back(Pyx::N(static_cast<KVRAppMsgPrintJobStatus*>(payload)->statusKey.View()));
    }
    std::vector<std::string> keys_;
};

// A size of zero skips Create and leaves a bitmap without pixels, which PrintBitmap refuses.
Pyx::Bitmap Picture(int32_t width, int32_t height) {
    Pyx::Bitmap bitmap;
    if (width > 0 && height > 0) bitmap.Create(width, height);
    return bitmap;
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        Stand::Reset();
        // Page width and height in dots, then the dots per inch across and down, then the folder
        // for page pictures, here none.
        Stand::SetPrinter({u"Test Printer", 4400, 6600, 400, 400, {}});
    }
    void TearDown() override {
        EXPECT_EQ(Stand::LiveContexts(), 0);
        Stand::Reset();
        // The renderer outlives the test, and one test makes its printing fail.
        KVRRenderResources::Get()->SetPrintResult(true);
    }
    Statuses statuses;
};

TEST_F(Printing, PlacementCentredInTheHalfInchMargin) {
    struct Case {
        // Margins are half the resolution on each axis. At 200 x 100 dots per inch, a 1200 x 1000
        // page loses 100 dots left and right but 50 at top and bottom, leaving 1000 x 900.
        gdi::PrintStandIn::Printer printer;
        int32_t width, height;
        bool landscape;
        // Left, top, width and height. First case: 4400 x 6600 at 400 per inch leaves 4000 x 6200;
        // the scale is the smaller of 4000 / 1000 = 4 and 6200 / 500 = 12.4, giving 4000 x 2000,
        // and top is 200 + (6200 - 2000) / 2 = 2300. Fractions are cut off: the 3 x 7 picture
        // scales by 900 / 7, so its width of 385.7 becomes 385.
        Pyx::Rect placed;
    } cases[] = {
        {{u"p", 4400, 6600, 400, 400, {}}, 1000, 500, false, {200, 2300, 4000, 2000}},
        // Turned page: the width quotient rounds to 6.1999998 in single precision.
        {{u"p", 4400, 6600, 400, 400, {}}, 1000, 500, true, {200, 650, 6199, 3099}},
        {{u"p", 850, 1100, 100, 100, {}}, 300, 300, false, {50, 175, 750, 750}},
        {{u"p", 1000, 1000, 100, 100, {}}, 3, 7, false, {307, 50, 385, 899}},
        // Unequal resolutions: half an inch of each.
        {{u"p", 1200, 1000, 200, 100, {}}, 100, 100, false, {150, 50, 900, 900}},
        // A picture larger than the page is scaled down.
        {{u"p", 850, 1100, 100, 100, {}}, 7500, 2000, false, {50, 450, 750, 200}},
    };
    for (const Case& c : cases) {
        Stand::Reset();
        Stand::SetPrinter(c.printer);
        Pyx::Bitmap bitmap = Picture(c.width, c.height);
        // The default printer is used, so no dialog answer has to be scripted.
        ASSERT_TRUE(KVRPrinter::PrintBitmap(&bitmap, c.landscape, true)) << c.width;
        ASSERT_EQ(Stand::Jobs().size(), 1u);
        const auto& job = Stand::Jobs()[0];
        ASSERT_EQ(job.pages.size(), 1u);
        ASSERT_EQ(job.pages[0].draws.size(), 1u);
        const auto& draw = job.pages[0].draws[0];
        EXPECT_EQ(draw.target, c.placed) << c.width << "x" << c.height << " landscape " << c.landscape;
        // The whole picture is the source; fitting it to the page is left to the target rectangle.
        EXPECT_EQ(draw.source, (Pyx::Rect{0, 0, c.width, c.height}));
        EXPECT_EQ(job.document, u"velmora");
        EXPECT_EQ(statuses.Take(), std::vector<std::string>{"printed"});
    }
}

TEST_F(Printing, StatusOfEveryOutcome) {
    enum Kind { NoBitmap, EmptyBitmap, Normal };
    struct Case {
        const char* name;
        Kind kind;
        bool landscape, useDefault;
        // Answers apply to a dialog that is shown: "default landscape" scripts Cancel and still
        // prints. With no answer scripted, the dialog prints.
        std::vector<Stand::Answer> answers;
        std::vector<Stand::Call> faults;
        bool result;
        std::vector<std::string> statuses;
        // Counts requests for a context, including those for the default printer, which show
        // nothing. A refused bitmap makes none.
        size_t dialogs;
        // A failed page start or page end aborts the job. A failed document end leaves it neither
        // ended nor aborted, and a failed document start leaves no job at all.
        bool ended, aborted;
        // 1 is portrait and 2 landscape; 0 means that no job is expected.
        int16_t orientation;
    } cases[] = {
        {"no bitmap", NoBitmap, false, false, {}, {}, false, {}, 0, false, false, 0},
        {"empty bitmap", EmptyBitmap, false, true, {}, {}, false, {}, 0, false, false, 0},
        {"dialog printed", Normal, false, false, {Stand::Answer::Print}, {}, true, {"printed"}, 1, true, false, 1},
        {"dialog cancelled", Normal, false, false, {Stand::Answer::Cancel}, {}, false, {"cancelled"}, 1, false, false, 0},
        {"dialog failed", Normal, true, false, {Stand::Answer::Fail}, {}, false, {"cancelled"}, 1, false, false, 0},
        {"dialog landscape", Normal, true, false, {}, {}, true, {"printed"}, 1, true, false, 2},
        {"default landscape", Normal, true, true, {Stand::Answer::Cancel}, {}, true, {"printed"}, 1, true, false, 2},
        {"default portrait", Normal, false, true, {}, {}, true, {"printed"}, 1, true, false, 1},
        {"start doc fails", Normal, false, true, {}, {Stand::Call::StartDoc}, false, {}, 1, false, false, 0},
        {"start page fails", Normal, false, true, {}, {Stand::Call::StartPage}, false, {}, 1, false, true, 1},
        {"end page fails", Normal, false, true, {}, {Stand::Call::EndPage}, false, {}, 1, false, true, 1},
        {"end doc fails", Normal, false, true, {}, {Stand::Call::EndDoc}, false, {}, 1, false, false, 1},
    };
    for (const Case& c : cases) {
        Stand::Reset();
        Stand::SetPrinter({u"p", 850, 1100, 100, 100, {}});
        for (auto a : c.answers) Stand::ScriptAnswer(a);
        for (auto f : c.faults) Stand::FailNext(f);
        // The printable picture is 20 x 10; the other kinds get a bitmap without pixels or, for
        // NoBitmap, a null pointer.
        Pyx::Bitmap bitmap = Picture(c.kind == Normal ? 20 : 0, c.kind == Normal ? 10 : 0);
        EXPECT_EQ(KVRPrinter::PrintBitmap(c.kind == NoBitmap ? nullptr : &bitmap, c.landscape, c.useDefault),
                  c.result)
            << c.name;
        EXPECT_EQ(statuses.Take(), c.statuses) << c.name;
        ASSERT_EQ(Stand::Dialogs().size(), c.dialogs) << c.name;
        if (c.dialogs) {
            const auto& d = Stand::Dialogs()[0];
            // Asking for the default printer adds PD_RETURNDEFAULT, 0x400, to the common flags:
            // 0x18010C becomes 0x18050C.
            EXPECT_EQ(d.flags, c.useDefault ? 0x18050Cu : 0x18010Cu) << c.name;
            EXPECT_EQ(d.shown, !c.useDefault) << c.name;
            // The dialog opens with the asked orientation; the default printer gets none.
            EXPECT_EQ(d.orientationIn, !c.useDefault && c.landscape ? 2 : 0) << c.name;
        }
        if (c.orientation) {
            ASSERT_EQ(Stand::Jobs().size(), 1u) << c.name;
            const auto& job = Stand::Jobs()[0];
            EXPECT_EQ(job.ended, c.ended) << c.name;
            EXPECT_EQ(job.aborted, c.aborted) << c.name;
            EXPECT_EQ(job.orientation, c.orientation) << c.name;
            // Landscape swaps the sides of the 850 x 1100 page. The dialog gets there by the
            // orientation it opens with, the default printer by ResetDC afterwards.
            EXPECT_EQ(job.pageWidth, c.orientation == 2 ? 1100 : 850) << c.name;
        } else {
            EXPECT_TRUE(Stand::Jobs().empty()) << c.name;
        }
        // Holds after cancelled and failed prints too, so each path has to delete its context.
        EXPECT_EQ(Stand::LiveContexts(), 0) << c.name;
    }
}

TEST_F(Printing, PrintingTheViewGoesToTheRenderer) {
    velmora::testing::TempDir dir;
    Stand::SetPrinter({u"p", 850, 1100, 100, 100, dir.path() / "pages"});
    KVRRenderResources* renderer = KVRRenderResources::Get();
    // The renderer's counter runs on across tests, so later checks are relative to this value.
    const uint32_t calls = renderer->GetPrintCalls();
    EXPECT_FALSE(KVRPrinter::OnPrint(true)) << "no view to print while no renderer draws";
    EXPECT_TRUE(Stand::Jobs().empty());

    // The renderer draws the (empty) plan of a 400 x 300 display.
    Pyx::OS os;
    os.GetOptions().ProcessRaw(u"-windowed -width=400 -height=300");
    Pyx::RenderKernel kernel(nullptr, 8.0f, true);
    ASSERT_TRUE(kernel.Init(&os, nullptr));
    KVRPlanView::Get()->Attach(&kernel);
    Stand::ScriptAnswer(Stand::Answer::Cancel);
    EXPECT_FALSE(KVRPrinter::OnPrint(false));
    // The one call counted is the earlier OnPrint(true), which reached the renderer and was
    // refused there. The cancelled dialog gave no context, so the renderer was not asked.
    EXPECT_EQ(renderer->GetPrintCalls(), calls + 1);

    EXPECT_TRUE(KVRPrinter::OnPrint(true));
    EXPECT_EQ(renderer->GetPrintCalls(), calls + 2);
    EXPECT_FALSE(renderer->GetLastPrintFlag());
    ASSERT_EQ(Stand::Jobs().size(), 1u);
    ASSERT_EQ(Stand::Jobs()[0].pages.size(), 1u);
    auto page = gdi::ReadPng(Stand::Jobs()[0].pages[0].picture);
    ASSERT_TRUE(page) << page.status().message;
    // 400 x 300 scaled by 1.875 to 750 x 562 at (50, 269): white margins, the plan's
    // paper between its metre lines.
    auto at = [&](int x, int y) { return page->pixels[static_cast<std::size_t>(y) * page->width + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(20, 20), 0xFFFFFFu);
    // Goes back to display pixel (130, 90): (294 - 50) / 1.875 and (438 - 269) / 1.875, rounded
    // down.
    EXPECT_EQ(at(294, 438), 0xF2EFE6u) << std::hex << at(294, 438);
    renderer->SetPrintResult(false);
    // The scripted Cancel is used up, so the dialog prints and the false comes from the renderer.
    EXPECT_FALSE(KVRPrinter::OnPrint(false));
    // The view was given a pointer to the local kernel, so it lets go before the kernel is
    // destroyed.
    KVRPlanView::Get()->Detach();
    // One for each of the four OnPrint calls, shown or not; index 3 is the last.
    ASSERT_EQ(Stand::Dialogs().size(), 4u);
    EXPECT_EQ(Stand::Dialogs()[3].orientationIn, 0);  // always portrait
    EXPECT_TRUE(statuses.Take().empty());             // the view sends no status
}

TEST_F(Printing, PrintedPageIsAPictureOfTheRightSizeAndPlace) {
    velmora::testing::TempDir dir;
    Stand::SetPrinter({u"p", 850, 1100, 100, 100, dir.path() / "pages"});
    // 40 x 20: left half red, right half blue, the top row green.
    Pyx::Bitmap bitmap = Picture(40, 20);
    auto* pixels = reinterpret_cast<uint32_t*>(bitmap.GetPtr());
    // Stepping 40 pixels a row needs a pitch of exactly 160 bytes, which PrintBitmap also demands.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) pixels[y * 40 + x] = y == 0 ? 0xFF00FF00u : x < 20 ? 0xFFFF0000u : 0xFF0000FFu;
    ASSERT_TRUE(KVRPrinter::PrintBitmap(&bitmap, false, false));
    ASSERT_EQ(Stand::Jobs().size(), 1u);
    const auto file = Stand::Jobs()[0].pages.at(0).picture;
    auto page = gdi::ReadPng(file);
    ASSERT_TRUE(page.ok()) << page.status().message;
    ASSERT_EQ(page->width, 850);
    ASSERT_EQ(page->height, 1100);
    // 750 x 375 at (50, 362): scale 18.75.
    auto at = [&](int x, int y) { return page->pixels[static_cast<size_t>(y) * 850 + x]; };
    // Most probes sit in pairs across an edge. Red meets blue at 50 + 20 * 18.75 = 425. The green
    // row ends at 362 + 18.75 = 380.75, so row 380 is green and 381 is not. The picture ends
    // before column 800 and row 737.
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {49, 500, 0xFFFFFFFFu}, {50, 500, 0xFFFF0000u},  {424, 500, 0xFFFF0000u}, {425, 500, 0xFF0000FFu},
        {799, 500, 0xFF0000FFu}, {800, 500, 0xFFFFFFFFu}, {425, 361, 0xFFFFFFFFu}, {425, 362, 0xFF00FF00u},
        {425, 380, 0xFF00FF00u}, {425, 381, 0xFF0000FFu}, {425, 736, 0xFF0000FFu}, {425, 737, 0xFFFFFFFFu},
        {0, 0, 0xFFFFFFFFu},     {849, 1099, 0xFFFFFFFFu},
    };
    for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(statuses.Take(), std::vector<std::string>{"printed"});
}

}  // namespace
