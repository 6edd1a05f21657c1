#include "interface/InterfaceOutputVerbs.h"

#include <cstdio>
#include <memory>

#include "KVR/core/KVRConfig.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRTask.h"
#include "KVR/core/gdi/KVRGDIDialogUtil.h"
#include "KVR/core/printing/KVRPrinter.h"
#include "KVR/core/slideshow/KVRSlideshow.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/Printer.h"
#include "platform/WindowPaint.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

Pyx::RenderKernel* RenderKernel() {
    KVRCore* core = GetCore();
    return core ? core->GetRenderKernel() : nullptr;
}

// What the screen shows now, as a picture (empty without a display).
std::unique_ptr<Pyx::Bitmap> Screen() {
    Pyx::RenderKernel* kernel = RenderKernel();
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return nullptr;
    const Pyx::Size size = display->GetTargetSize();
    auto picture = std::make_unique<Pyx::Bitmap>();
    if (size.width <= 0 || size.height <= 0 || !picture->Create(size.width, size.height) ||
        !display->ReadBack(Pyx::Rect{0, 0, size.width, size.height}, picture->GetPtr(), true))
        return nullptr;
    return picture;
}

// The dialog utility as the user interface uses it: around the dialog it keeps the frame
// the dialog stands over, and while the dialog is up the utility's window hook paints the
// main window from that frame (the dialog's modal loop runs the window's messages,
// WM_PAINT among them).
class DialogScreen : private KVRGDIDialogUtil {
public:
    // The size of the kept frame.
    static Pyx::Size Begin() {
        KVRGDIDialogUtil::Get()->BeginFullScreenDialog();
        KVRCore* core = GetCore();
        if (core && core->GetOS()) core->GetOS()->GetWindow()->RegisterWindowHook(&WindowHook, nullptr);
        Pyx::RenderKernel* kernel = RenderKernel();
        return kernel && kernel->GetDisplay() ? kernel->GetDisplay()->GetTargetSize() : Pyx::Size{0, 0};
    }
    // Runs the window's messages once the dialog covers it; how often it was painted.
    static uint32_t Covered() {
        KVRMainWindow* main = KVRMainWindow::Get();
        if (!main) return 0;
        const uint32_t before = velmora::platform::WindowPaintState::PaintCount(main->GetHandle());
        velmora::platform::InvalidateRect(main->GetHandle(), nullptr, false);
        main->RunMessages();
        return velmora::platform::WindowPaintState::PaintCount(main->GetHandle()) - before;
    }
    static void End() {
        KVRGDIDialogUtil::Get()->EndFullScreenDialog();
        KVRCore* core = GetCore();
        if (core && core->GetOS()) core->GetOS()->GetWindow()->ClearWindowHook(&WindowHook, nullptr);
    }
};

std::string SlideName(KVRSlide* slide) { return slide ? Text(slide->GetFileName()) : std::string("(none)"); }

std::string At(double seconds) {
    char at[32];
    std::snprintf(at, sizeof at, "%.2f", seconds);
    return at;
}

// The slideshow's first frame: the show starts on the "Slides" resource database.
StepResult StartSlideshow(Player& player, bool quick) {
    PlayedSlideshow& slides = player.state.slideshow;
    KVRCore* core = GetCore();
    KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
    Pyx::ResourceDatabase* database = resources ? resources->GetDatabase(PString(u"Slides"), true) : nullptr;
    if (!database) return player.Fail("slideshow: the program has no resource manager");
    resources->GetDatabase(PString(u"Tips"), true);  // where the slideshow finds its tips
    const std::string folder = Shown(P(Pyx::Utf16ToUtf8(database->GetFolder())));
    slides.End();
    slides.show = std::make_unique<KVRSlideshow>();
    // A quick start plays only the compulsory slide of the slideshow's file (its slot 4).
    if (!(quick ? slides.show->QuickInit() : slides.show->Init()) || !slides.show->Play())
        return player.Fail("slideshow: no slide to play in " + folder);
    std::string list;
    for (uint32_t i = 0; i < slides.show->GetSlideCount(); ++i)
        list += (i ? ", " : "") + SlideName(slides.show->GetPlayListSlide(i));
    slides.shown = slides.show->GetSlideIndex();
    KVRSlide* tip = slides.show->GetTipSlide();
    player.Report(std::string(quick ? "quick " : "") + "slideshow of " + Count(slides.show->GetSlideCount(), "slide") +
                  " from " + folder + ": " + list + (tip ? " (then the tip " + SlideName(tip) + ")" : "") +
                  "; slide " + std::to_string(slides.shown + 1) + " (" + SlideName(slides.show->GetCurrentSlide()) +
                  ") at 0.00 s");
    return StepResult::Waiting;
}

}  // namespace

PlayedSlideshow::PlayedSlideshow() = default;

void PlayedSlideshow::End() {
    if (show) show->Done();
    show.reset();
}

PlayedSlideshow::~PlayedSlideshow() { End(); }

StepResult PlayPrint(Player& player, const SessionStep& step, float) {
    const bool landscape = !step.choices.empty() && step.choices[0] == "landscape";
    const bool view = !step.choices.empty() && step.choices[0] == "view";
    const std::size_t before = velmora::platform::PrintStandIn::Jobs().size();
    KVRTask* task = GetTask();
    const bool useDefault = task->GetConfig() && task->GetConfig()->GetOptions().UseDefaultPrinter;
    if (view) {
        // The renderer prints what the window shows.
        if (!KVRPrinter::OnPrint(useDefault) || velmora::platform::PrintStandIn::Jobs().size() == before)
            return player.Fail("printing the view failed: " + player.Why());
        player.Report("printed the view: " + velmora::platform::PrintStandIn::Jobs().back().pages.back().picture.string());
        return StepResult::Done;
    }
    // The plan the window shows, drawn at the resolution of the printer's page, so its
    // lines and names print sharp; without a plan, the home's preview or the screen.
    const velmora::platform::PrintStandIn::Printer& printer = velmora::platform::PrintStandIn::GetPrinter();
    const Pyx::Size page = landscape ? Pyx::Size{printer.pageHeight, printer.pageWidth}
                                     : Pyx::Size{printer.pageWidth, printer.pageHeight};
    const Pyx::Size dpi = landscape ? Pyx::Size{printer.dpiY, printer.dpiX} : Pyx::Size{printer.dpiX, printer.dpiY};
    std::unique_ptr<Pyx::Bitmap> drawn = KVRRenderResources::Get()->GetPagePicture(page, dpi);
    const Pyx::Bitmap* picture = drawn.get();
    const char* what = "the plan";
    KVRHome* home = CurrentHome();
    if (!picture && home && home->GetPreviewImage()) {
        picture = home->GetPreviewImage();
        what = "the home's picture";
    } else if (!picture) {
        drawn = Screen();
        picture = drawn.get();
        what = "the screen";
    }
    if (!picture || !KVRPrinter::PrintBitmap(picture, landscape, useDefault) ||
        velmora::platform::PrintStandIn::Jobs().size() == before)
        return player.Fail(std::string("printing ") + what + " failed: " + player.Why());
    const auto& job = velmora::platform::PrintStandIn::Jobs().back();
    std::string pages;
    for (const auto& page : job.pages) pages += " " + page.picture.string();
    player.Report(std::string("printed ") + what + " on " +
                  Count(job.pages.size(), landscape ? "landscape page" : "portrait page") + ":" + pages);
    return StepResult::Done;
}

// The render kernel writes what the screen shows to a file of its screenshots folder.
StepResult PlayScreenshot(Player& player, const SessionStep&, float) {
    Pyx::RenderKernel* kernel = RenderKernel();
    if (!kernel) return player.Fail("screenshot: there is no display to take it from");
    const uint32_t before = kernel->GetScreenDumps();
    GetTask()->ScreenShot();
    if (kernel->GetScreenDumps() == before) return player.Fail("screenshot failed: " + kernel->GetDumpError());
    // The file names the screenshot: its number is the first free one in the folder, which
    // earlier runs' screenshots may hold, not the count of this run's.
    player.Report("screenshot taken: " + kernel->GetLastDump().string());
    return StepResult::Done;
}

StepResult PlaySlideshow(Player& player, const SessionStep& step, float seconds) {
    StepClock& clock = player.clock;
    if (clock.Start()) return StartSlideshow(player, !step.choices.empty() && step.choices[0] == "quick");
    PlayedSlideshow& slides = player.state.slideshow;
    clock.Pass(seconds);
    const bool tipBefore = KVRSlideshow::IsTipPlaying();
    const bool playing = slides.show->Update(seconds);
    if (!tipBefore && KVRSlideshow::IsTipPlaying())
        player.Report("the tip " + SlideName(slides.show->GetTipSlide()) + " at " + At(clock.waited) + " s");
    if (slides.show->GetSlideIndex() != slides.shown && slides.show->GetCurrentSlide()) {
        slides.shown = slides.show->GetSlideIndex();
        player.Report("slide " + std::to_string(slides.shown + 1) + " (" + SlideName(slides.show->GetCurrentSlide()) +
                      ") at " + At(clock.waited) + " s");
    }
    if (playing && clock.waited < step.seconds) return StepResult::Waiting;
    player.Report(std::string("slideshow ") + (playing ? "stopped" : "ended") + " at " + At(clock.waited) + " s");
    slides.End();
    return StepResult::Done;
}

StepResult PlayDialog(Player& player, const SessionStep& step, float) {
    const std::string& text = step.texts[0];
    const Pyx::Size kept = DialogScreen::Begin();
    const uint32_t painted = DialogScreen::Covered();
    const velmora::platform::MessageBoxRequest request{Pyx::Utf8ToUtf16(text), u"Velmora", velmora::platform::MB_OK, 0, {}};
    const int answer = velmora::platform::MessageBox(request);
    DialogScreen::End();
    std::string chosen = "its window was closed";
    for (const velmora::platform::MessageBoxButton& button : velmora::platform::MessageBoxButtons(request))
        if (button.answer == answer) chosen = Pyx::Utf16ToUtf8(button.label);
    player.Report("dialog \"" + text + "\" shown over the kept frame (" + std::to_string(kept.width) + "x" +
                  std::to_string(kept.height) + "; the window was painted from it " +
                  Count(painted, "time") + "); answered " + chosen);
    return StepResult::Done;
}

}  // namespace velmora::ui
