/*
 * The window models turn messages and clicks into plain state that a view can read, without
 * touching a real window. The status form keeps texts, rectangles and progress values, and reaches
 * the rest of the launcher through its hooks, skipping one that is not set. Messages that alter
 * the form end in Changed(), so a view can compare revisions to know when to draw. The start
 * page's navigation count serves the same purpose, and its address is asked for anew whenever a
 * message makes it navigate.
 */
#include "launcher/LauncherWindows.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "platform/WindowMessages.h"

namespace velmora::launcher {
namespace {

PixelRect FromDialogUnits(int x, int y, int w, int h) { return DialogUnitsToPixels({x, y, w, h}); }

}  // namespace

PixelRect DialogUnitsToPixels(const DialogUnits& u) {
    // Multiplying before dividing loses only the last fraction: x = 5 gives 30 / 4 = 7, where 5 *
    // (6 / 4) would give 5.
    return {u.x * 6 / 4, u.y * 13 / 8, u.width * 6 / 4, u.height * 13 / 8};
}

ButtonPicture PickButtonPicture(const ButtonState& state, const ButtonPictures& pictures) {
    // The order is the priority, and a missing picture passes the choice on to the next state, not
    // straight to Up. A button both focused and disabled shows Focused, or Disabled when it has no
    // Focused picture.
    if (state.selected && pictures.down) return ButtonPicture::Down;
    if (state.focused && pictures.focused) return ButtonPicture::Focused;
    if (state.disabled && pictures.disabled) return ButtonPicture::Disabled;
    return ButtonPicture::Up;
}

uint32_t ButtonTextColour(const ButtonState& state, uint32_t colour) { return state.disabled ? 0x646464 : colour; }

StatusFormModel::StatusFormModel(uint16_t language, Hooks hooks) : language_(language), hooks_(std::move(hooks)) {
    // The form's template.
    statusRect_ = FromDialogUnits(105, 2, 400, 32);
    options_ = {u"BUTTON_OPTIONS", u"BUTTON_OPTIONS", 36, 0xFFFFFF, true, FromDialogUnits(5, 28, 68, 17)};
    start_ = {u"BUTTON_START", u"BUTTON_START", 36, 0xFFFFFF, false, FromDialogUnits(324, 16, 74, 36)};
    progressRect_ = FromDialogUnits(86, 30, 225, 14);
}

void StatusFormModel::InitialUpdate(int pixelsPerInch) {
    start_.textColour = 0xFFFFFF;
    start_.fontHeight = 32;
    options_.fontHeight = 16;
    options_.textColour = 0xFFFFFF;
    statusText_ = LoadLangString(language_, str::CheckingForUpdates);
    options_.text = LoadLangString(language_, str::Options);
    start_.text = LoadLangString(language_, str::Start);
    if (pixelsPerInch > 100) {
        options_.rect = {98, 74, 102, 27};
        start_.rect = {482, 34, 120, 71};
        statusRect_ = {116, 4, 373, 66};
        progressRect_ = {116, 40, 373, 28};
    }
    Changed();
    if (hooks_.postStartUpdate) hooks_.postStartUpdate();
}

PixelRect StatusFormModel::statusTextRect() const {
    constexpr int kGap = 6;  // between the text and START or the progress bar
    PixelRect r = statusRect_;
    r.width = std::max(0, std::min(r.width, FrameLayout::kWidth - r.x));
    // START cuts the width only where it overlaps the text horizontally, gap included. In the
    // template layout the text starts at 157 and could run to the frame's edge at 630, but START
    // at 486 ends it at 480, so the width is 323.
    const PixelRect& s = start_.rect;
    if (s.x + s.width > r.x && s.x - kGap < r.x + r.width) r.width = std::max(0, s.x - kGap - r.x);
    // Down to the progress bar while it shows; without it, the form's free rows below.
    const int bottom = progressVisible_ ? progressRect_.y - kGap / 2 : FrameLayout::kFormHeight - kGap;
    // The stored height is replaced, not just limited: with y = 3 and the bar at 48 it becomes 45
    // - 3 = 42, and without the bar 126 - 3 = 123.
    r.height = std::max(0, bottom - r.y);
    return r;
}

void StatusFormModel::ShowProgress(bool show) {
    // The two flags differ only until the first call: the bar starts visible but not shown, so the
    // first progress message still counts a redraw. Each call counts one, even when the visibility
    // stays the same.
    progressShown_ = show;
    progressVisible_ = show;
    ++redraws_;
}

bool StatusFormModel::OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    switch (message) {
        case msg::Status: {
            uint32_t mainId = static_cast<uint32_t>(wParam);
            uint32_t prefixId = static_cast<uint32_t>(lParam);
            if (mainId == 0 && prefixId == 0) {
                statusText_.clear();
            } else {
                // The prefix comes from lParam but stands first: wParam 3 with lParam 2 gives
                // "OPTIONS START". A prefix alone keeps its trailing space, and an id without a
                // text adds nothing.
                std::u16string prefix = prefixId ? LoadLangString(language_, prefixId) : std::u16string();
                std::u16string text = prefix;
                if (!prefix.empty()) text += u' ';
                if (mainId) text += LoadLangString(language_, mainId);
                statusText_ = text;
                if (mainId && prefixId) ShowProgress(false);
            }
            break;
        }
        case msg::ProgressRange:
            if (!progressShown_) ShowProgress(true);
            rangeLow_ = static_cast<int32_t>(wParam);
            rangeHigh_ = static_cast<int32_t>(lParam);
            break;
        case msg::ProgressPos:
            if (!progressShown_) ShowProgress(true);
            position_ = static_cast<int32_t>(wParam);
            break;
        case msg::EnableStart:
            start_.enabled = wParam != 0;
            ShowProgress(false);
            break;
        case msg::PatcherFinished:
            // Returning here skips Changed(), because the message alters nothing that the form
            // draws.
            if (hooks_.patcherFinished) hooks_.patcherFinished();
            return true;
        case msg::ShowProgress:
            ShowProgress(wParam != 0);
            break;
        case msg::StartUpdate:
            if (hooks_.startUpdateWorker) hooks_.startUpdateWorker();
            return true;
        default:
            return false;
    }
    Changed();
    return true;
}

void StatusFormModel::ClickStart() {
    // A disabled button takes no clicks; the document checks its own state too.
    if (start_.enabled && hooks_.startClicked) hooks_.startClicked();
}

void StatusFormModel::ClickOptions() {
    if (hooks_.optionsClicked) hooks_.optionsClicked();
}

StartPageModel::StartPageModel(std::function<std::u16string()> address, std::filesystem::path launcherFolder,
                               uint16_t language)
    : address_(std::move(address)), folder_(std::move(launcherFolder)), language_(language) {}

void StartPageModel::Navigate(std::u16string url) {
    url_ = std::move(url);
    ownPage_.clear();
    bypassCache_ = true;
    ++navigations_;
}

void StartPageModel::InitialUpdate() { Navigate(address_ ? address_() : std::u16string()); }

bool StartPageModel::OnMessage(uint32_t message, uint64_t, int64_t) {
    if (message != msg::Navigate) return false;
    Navigate(address_ ? address_() : std::u16string());
    return true;
}

void StartPageModel::NavigateError() {
    std::filesystem::path installed = folder_ / "LauncherError.html";
    std::error_code ec;
    // With the error code overload, a folder that cannot be examined counts as having no page
    // instead of throwing.
    if (std::filesystem::is_regular_file(installed, ec)) {
        Navigate(Pyx::W(installed.string()));
        return;
    }
    // Not the web engine's bare error text: the launcher's own words, with the address that failed.
    ownPage_ = StartPageUnreachablePage(language_, url_);
    // url_ keeps the address that failed, but the count must still grow, or revision() would hide
    // the new page from the view.
    bypassCache_ = false;
    ++navigations_;
}

std::u16string StartPageUnreachablePage(uint16_t language, std::u16string_view address) {
    auto escaped = [](std::u16string_view text) {
        std::u16string out;
        for (char16_t c : text) {
            switch (c) {
                case u'&': out += u"&amp;"; break;
                case u'<': out += u"&lt;"; break;
                case u'>': out += u"&gt;"; break;
                case u'"': out += u"&quot;"; break;
                default: out += c;
            }
        }
        return out;
    };
    std::u16string title = escaped(LoadLangString(language, str::StartPageUnreachable));
    std::u16string text = escaped(LoadLangString(language, str::StartPageUnreachableText));
    // The address is escaped on its own because the text around it already is. Escaping leaves %
    // and s alone, so the placeholder can still be found; only the first one is replaced, and a
    // text without one stays as it is.
    if (size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, escaped(address));
    return u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           u"</title></head><body style=\"margin:0;padding:48px 40px;background:#eef2f8;color:#1f2d3d;"
           u"font-family:sans-serif\"><h2 style=\"margin:0 0 16px\">" +
           title + u"</h2><p style=\"word-wrap:break-word\">" + text + u"</p></body></html>";
}

ConnectingDialogModel::ConnectingDialogModel(uint16_t language)
    : title_(LoadLangString(language, str::ConnectingTitle)),
      text_(LoadLangString(language, str::ConnectingText)),
      cancel_(LoadLangString(language, str::Cancel)) {}

bool ConnectingDialogModel::OnMessage(uint32_t message, uint64_t wParam, int64_t) {
    if (message == msg::ConnectProgress) {
        progress_ = static_cast<int>(wParam);
        return true;
    }
    // The close is only recorded, as Close() does; closed() is how others learn of it.
    if (message == platform::WM_CLOSE) {
        closed_ = true;
        return true;
    }
    return false;
}

}  // namespace velmora::launcher
