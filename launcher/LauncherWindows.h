// The state of the launcher's windows, driven by their window messages and
// clicks; the wx layer only draws it and forwards clicks.
//
// StatusFormModel is the status form below the start page: the status line,
// the progress bar and the START and OPTIONS picture buttons. The bar is
// visible when the form opens but counts as not shown; 0x501 and 0x502 show it
// (a redraw when it was not shown), 0x503 and a 0x500 with two ids hide it,
// 0x50C sets it. START starts disabled. StartPageModel is the start-page view
// (0x504 navigates again to the document's current address, bypassing the
// cache; a failed navigation shows "LauncherError.html" of the launcher's
// folder, or, when the installation has none, a page of the launcher's own
// saying that the start page cannot be reached). ConnectingDialogModel is the dialog of the connection wait (0x50D
// sets its progress; WM_CLOSE closes it).
//
// All of them are used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::launcher {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// A rectangle of a dialog template, in dialog units.
struct DialogUnits {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DialogUnits&) const = default;
};
// Dialog units in pixels at 96 pixels per inch (the 8-point dialog font: 6 x 13
// pixels per 4 x 8 units).
PixelRect DialogUnitsToPixels(const DialogUnits& units);

// The frame: fixed 630 x 708 pixels, start page above (568 high), status form below (132 high).
struct FrameLayout {
    static constexpr int kWidth = 630;
    static constexpr int kHeight = 708;
    static constexpr int kStartPageHeight = 568;
    static constexpr int kFormHeight = 132;
};

// A picture button's look: which of its pictures shows and the text colour.
enum class ButtonPicture { Up, Down, Focused, Disabled };
struct ButtonState {
    bool selected = false;
    bool focused = false;
    bool disabled = false;
};
struct ButtonPictures {
    bool down = true, focused = true, disabled = true;  // which optional pictures exist
};
ButtonPicture PickButtonPicture(const ButtonState& state, const ButtonPictures& pictures);
// 0x646464 when disabled, else the button's own colour.
uint32_t ButtonTextColour(const ButtonState& state, uint32_t colour);

struct PictureButton {
    std::u16string text;
    std::u16string resource;  // picture names are resource + "U", "D", "F", "X"
    int fontHeight = 36;
    uint32_t textColour = 0xFFFFFF;
    bool enabled = true;
    PixelRect rect;
};

class StatusFormModel {
public:
    struct Hooks {
        std::function<void()> startClicked;
        std::function<void()> optionsClicked;
        std::function<void()> startUpdateWorker;  // 0x50E
        std::function<void()> patcherFinished;    // 0x50B
        std::function<void()> postStartUpdate;    // posts 0x50E to the form itself
    };

    StatusFormModel(uint16_t language, Hooks hooks);

    // Texts, button looks and, above 100 pixels per inch, the larger layout; then posts 0x50E.
    void InitialUpdate(int pixelsPerInch);
    // The form's window procedure for the launcher's messages; true when handled.
    bool OnMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    void ClickStart();
    void ClickOptions();

    const std::u16string& statusText() const { return statusText_; }
    bool progressVisible() const { return progressVisible_; }
    int32_t rangeLow() const { return rangeLow_; }
    int32_t rangeHigh() const { return rangeHigh_; }
    int32_t position() const { return position_; }
    const PictureButton& start() const { return start_; }
    const PictureButton& options() const { return options_; }
    const PixelRect& statusRect() const { return statusRect_; }
    // Where the status text is drawn: from the status line's top left, ending
    // left of START, so wrapped lines never go under the button, and above the
    // progress bar while it shows (without it, down to the form's bottom).
    PixelRect statusTextRect() const;
    const PixelRect& progressRect() const { return progressRect_; }
    int redraws() const { return redraws_; }
    // Grows with every change the view must draw.
    uint64_t revision() const { return revision_; }

private:
    void ShowProgress(bool show);
    void Changed() { ++revision_; }

    uint16_t language_;
    Hooks hooks_;
    std::u16string statusText_ = u"Status";
    bool progressVisible_ = true;
    bool progressShown_ = false;
    int32_t rangeLow_ = 0, rangeHigh_ = 100, position_ = 0;
    PictureButton start_, options_;
    PixelRect statusRect_, progressRect_;
    int redraws_ = 0;
    uint64_t revision_ = 0;
};

class StartPageModel {
public:
    // `address` gives the document's current start-page address (read under its lock).
    StartPageModel(std::function<std::u16string()> address, std::filesystem::path launcherFolder, uint16_t language = 9);

    void InitialUpdate();
    bool OnMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    // The browser could not show `url`.
    void NavigateError();

    const std::u16string& url() const { return url_; }
    // The launcher's own page (HTML) while it shows in place of `url`; empty otherwise.
    const std::u16string& ownPage() const { return ownPage_; }
    int navigations() const { return navigations_; }
    bool bypassCache() const { return bypassCache_; }
    uint64_t revision() const { return navigations_; }

private:
    void Navigate(std::u16string url);
    std::function<std::u16string()> address_;
    std::filesystem::path folder_;
    uint16_t language_;
    std::u16string url_;
    std::u16string ownPage_;
    int navigations_ = 0;
    bool bypassCache_ = false;
};

// The page that says `address` cannot be reached, in the user's language (HTML).
std::u16string StartPageUnreachablePage(uint16_t language, std::u16string_view address);

class ConnectingDialogModel {
public:
    explicit ConnectingDialogModel(uint16_t language);
    bool OnMessage(uint32_t message, uint64_t wParam, int64_t lParam);

    // Its template: the text, the progress bar and Cancel in a dialog of 315 x 60 units.
    static constexpr DialogUnits kSize{0, 0, 315, 60}, kText{7, 7, 301, 10}, kProgress{7, 22, 301, 14},
                                 kCancel{134, 39, 50, 14};

    const std::u16string& title() const { return title_; }
    const std::u16string& text() const { return text_; }
    const std::u16string& cancelText() const { return cancel_; }
    int progress() const { return progress_; }
    bool closed() const { return closed_; }
    void Close() { closed_ = true; }

private:
    std::u16string title_, text_, cancel_;
    int progress_ = 0;
    bool closed_ = false;
};

}  // namespace velmora::launcher
