/*
 * Checks drawing on a device context and a whole print job, both without a real printer. The first
 * test feeds StretchDIBits a table of bitmap headers, then looks at the resulting pixels. The
 * second plays the user through PrintStandIn, takes the device context that PrintDlg hands out,
 * and follows one page from StartDoc to the PNG file it ends in. PrintStandIn keeps its state
 * outside the test, so the test resets it at both ends.
 */
#include "platform/Printer.h"

#include <gtest/gtest.h>

#include "platform/PngFile.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

// Gives a header that is accepted as it stands, so a case that changes one field shows that this
// field alone causes the refusal.
BitmapInfoHeader Header(int32_t width, int32_t height) {
    BitmapInfoHeader h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = kBiRgb;
    return h;
}

TEST(DeviceContext, DrawsOnlyPicturesItCanReadSafely) {
    // In memory the first row is 1 2 and the second 3 4.
    const uint32_t pixels[4] = {1, 2, 3, 4};  // 2 x 2
    struct Case {
        const char* name;
        BitmapInfoHeader header;
        Pyx::Rect source;
        bool drawn;
    } cases[] = {
        {"plain", Header(2, 2), {0, 0, 2, 2}, true},
        {"top-down", Header(2, -2), {0, 0, 2, 2}, true},
        {"header size", [] { auto h = Header(2, 2); h.biSize = 124; return h; }(), {0, 0, 2, 2}, false},
        {"24 bits", [] { auto h = Header(2, 2); h.biBitCount = 24; return h; }(), {0, 0, 2, 2}, false},
        {"compressed", [] { auto h = Header(2, 2); h.biCompression = 1; return h; }(), {0, 0, 2, 2}, false},
        {"planes", [] { auto h = Header(2, 2); h.biPlanes = 2; return h; }(), {0, 0, 2, 2}, false},
        {"zero width", Header(0, 2), {0, 0, 0, 2}, false},
        {"zero height", Header(2, 0), {0, 0, 2, 0}, false},
        {"most negative height", Header(2, INT32_MIN), {0, 0, 2, 2}, false},
        {"huge", Header(1 << 20, 1 << 20), {0, 0, 2, 2}, false},
        {"source outside", Header(2, 2), {1, 0, 2, 2}, false},
    };
    // Each case gets a new context, so the number of recorded draws is exactly 0 or 1.
    for (const Case& c : cases) {
        DeviceContext dc(10, 10, 96, 96, true);
        const int32_t rows = dc.StretchDIBits(0, 0, 4, 4, c.source.left, c.source.top, c.source.width,
                                              c.source.height, pixels, c.header);
        EXPECT_EQ(rows > 0, c.drawn) << c.name;
        EXPECT_EQ(dc.GetDraws().size(), c.drawn ? 1u : 0u) << c.name;
    }
    // Bottom-up rows: the last row in memory is the top of the picture.
    DeviceContext dc(4, 4, 96, 96, true);
    // Doubling 2 x 2 to 4 x 4 puts source pixel 3 in the top left corner (index 0) and 2 in the
    // bottom right (index 3 * 4 + 3 = 15).
    dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, pixels, Header(2, 2));
    EXPECT_EQ(dc.GetPixels()[0], 3u);
    EXPECT_EQ(dc.GetPixels()[15], 2u);
    EXPECT_EQ(dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, nullptr, Header(2, 2)), 0);
}

TEST(Printer, DialogAnswersAndPagesAsPictures) {
    velmora::testing::TempDir dir;
    PrintStandIn::Reset();
    PrintStandIn::SetPrinter({u"Desk", 200, 300, 20, 30, dir.path() / "out"});
    PrintStandIn::ScriptAnswer(PrintStandIn::Answer::Cancel);
    PrintDialogRecord cancelled;
    cancelled.flags = PD_RETURNDC;
    EXPECT_EQ(PrintDlg(cancelled), 0);
    EXPECT_EQ(cancelled.dc, nullptr);

    // The scripted Cancel served one call only; this one has no script and is accepted.
    PrintDialogRecord record;
    record.flags = PD_RETURNDC;
    record.devMode = std::make_unique<DevMode>();
    record.devMode->dmFields = DM_ORIENTATION;
    record.devMode->dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_EQ(PrintDlg(record), 1);
    ASSERT_NE(record.dc, nullptr);
    EXPECT_EQ(record.devNames->device, u"Desk");
    // Landscape swaps both pairs: 200 x 300 becomes 300 x 200, and the horizontal resolution is
    // now 30 instead of 20.
    EXPECT_EQ(record.dc->GetDeviceCaps(HORZRES), 300);  // turned
    EXPECT_EQ(record.dc->GetDeviceCaps(LOGPIXELSX), 30);
    EXPECT_LE(record.dc->StartPage(), 0);  // no document yet
    EXPECT_GT(record.dc->StartDoc(u"a/b"), 0);
    EXPECT_GT(record.dc->StartPage(), 0);
    const uint32_t red = 0xFFFF0000u;
    EXPECT_TRUE(record.dc->Blit(10, 10, 1, 1, &red, 1));
    EXPECT_GT(record.dc->EndPage(), 0);
    EXPECT_GT(record.dc->EndDoc(), 0);
    EXPECT_TRUE(DeleteDC(record.dc));
    EXPECT_EQ(PrintStandIn::LiveContexts(), 0);

    // The job record outlives its device context, but it must be read before the Reset below.
    const auto& job = PrintStandIn::Jobs().at(0);
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].picture.filename(), "a_b-job1-page1.png");  // a plain file name
    auto page = ReadPng(job.pages[0].picture);
    ASSERT_TRUE(page.ok()) << page.status().message;
    EXPECT_EQ(page->width, 300);
    EXPECT_EQ(page->height, 200);
    // Row 10, column 10 of a page 300 wide is index 3010; the untouched corner stays opaque white.
    EXPECT_EQ(page->pixels[10 * 300 + 10], red);
    EXPECT_EQ(page->pixels[0], 0xFFFFFFFFu);
    EXPECT_FALSE(ReadPng(dir.path() / "missing.png").ok());
    PrintStandIn::Reset();
}

}  // namespace
}  // namespace velmora::platform
