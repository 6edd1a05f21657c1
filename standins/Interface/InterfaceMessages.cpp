/*
 * Turns notification keys into sentences for the user and picks the likely cause of a failure out
 * of log lines. UserText is a plain lookup in a fixed table. LogWatch hooks the log's debug output
 * on construction; from then on a line goes through Add, which stores it only if CauseOf finds a
 * known pattern in it, and Cause translates the newest stored line when asked. The stored lines
 * are guarded by lock_, while the pointer to the newest watch is shared by the constructor and
 * destructor so that only that watch unhooks the log.
 */
#include "standins/Interface/InterfaceMessages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::ui {

namespace {

// The notification keys in words.
constexpr std::array<std::pair<std::u16string_view, std::string_view>, 38> kTexts = {{
    {u"APP_WARN_TOO_MANY_ASSETS_IN_SCENE", "The home holds too many objects to add another."},
    {u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE", "Rooms can be placed only in the plan views."},
    {u"APP_WARN_MUST_PLACE_ON_GROUND_LEVEL", "This object can be placed only on the ground level."},
    {u"APP_WARN_TOO_MANY_ROOMS", "The home already has the most rooms it can hold."},
    {u"APP_WARN_EDITING_LOCKS_ACTIVE", "Objects of this kind are locked against editing."},
    {u"APP_WARN_ROOF_SET_VISIBLE", "The roof is now shown."},
    {u"APP_WARN_HOME_OWNER_RESTRICTION_UPLOAD", "The owner of this home does not allow it to be shared."},
    {u"APP_ERROR_ERROR101", "The component could not be added: not even a placeholder for it is available."},
    {u"APP_ERROR_ERROR102", "The component could not be added: its placeholder is damaged."},
    {u"APP_ERROR_ERROR103", "The component could not be made from its records."},
    {u"APP_ERROR_ERROR131", "The shared home could not be fetched."},
    {u"APP_ERROR_ERROR136", "The home could not be shared."},
    {u"APP_ERROR_ERROR138", "The shared home's file could not be stored."},
    {u"APP_ERROR_ERROR139", "The home could not be shared: the reply made no sense."},
    {u"APP_ERROR_ERROR202", "The home could not be loaded."},
    {u"APP_ERROR_ERROR204", "The home could not be written."},
    {u"APP_ERROR_ERROR208", "The home file is damaged."},
    {u"APP_ERROR_ERROR209", "The home could not be saved where it was asked to go."},
    {u"APP_ERROR_ERROR216", "The missing parts of the home could not be downloaded."},
    {u"APP_ERROR_ERROR218", "The home was not saved: saving was cancelled."},
    {u"APP_ERROR_HOMESHARE_ACCESS_DENIED", "The sharing service refused the account."},
    {u"APP_ERROR_KVRLINK_INVALID_FILE", "The link file does not name a home or product."},
    {u"APP_ERROR_CANNOT_ENABLE_SSOA", "Ambient shading is not available on this display."},
    {u"APP_ERROR_VIDEO_UPLOAD_AUTH_DENIED", "The video service refused the account."},
    {u"APP_ERROR_VIDEO_UPLOAD_CANT_CONNECT", "The video service cannot be reached."},
    {u"APP_ERROR_VIDEO_UPLOAD_FAILURE", "The video could not be uploaded."},
    {u"APP_ERROR_VIDEO_UPLOAD_FILE_MISSING", "The video file is missing."},
    {u"APP_ERROR_VIDEO_UPLOAD_NETWORK_ERROR", "The video upload was cut off."},
    {u"APP_ERROR_VIDEO_UPLOAD_NO_CACERT", "The video service's certificate cannot be checked."},
    {u"APP_ERROR_VIDEO_UPLOAD_SERVER_ERROR", "The video service failed."},
    {u"APP_ERROR_VIDEO_UPLOAD_XML_ERROR", "The video service's reply made no sense."},
    {u"APP_NOTIF_DOWNLOAD_FAILED", "A download failed."},
    {u"APP_NOTIF_HOME_LOADED", "The home is loaded."},
    {u"APP_NOTIF_HOME_SAVED", "The home is saved."},
    {u"APP_NOTIF_ROOM_SAVED", "The room is saved."},
    {u"APP_NOTIF_TERRAIN_LOADED", "The terrain is loaded."},
    {u"APP_NOTIF_VIDEO_UPLOAD_SUCCESS", "The video is uploaded."},
    {u"APP_NOTIF_WALLS_WALK_THROUGH_MESSAGE", "Walls can be walked through."},
}};

// What log lines say, and the cause a user is told.
struct CausePattern {
    // Matched as a case-sensitive substring anywhere in the line. It must not be empty, because
    // CauseOf looks at its last character.
    std::string_view text;
    // Must not be empty either: Add takes an empty cause to mean that the line names none.
    std::string_view cause;
};
// Tried from top to bottom, so the order of the table decides, not the position in the line. A
// line with both "not writable" and "Read-only file system" is settled by the latter, which stands
// higher; here both give the same cause.
constexpr CausePattern kCauses[] = {
    {"No space left on device", "the disk is full"},
    {"File too large", "the disk is full"},
    {"Disk quota exceeded", "the disk is full"},
    {"Read-only file system", "the folder is not writable"},
    {"Permission denied", "the folder is not writable"},
    {"not writable", "the folder is not writable"},
    {"CURL returned error: 7", "the web service cannot be reached"},
    {"CURL returned error: 6", "the web service cannot be reached"},
    {"CURL returned error: 28", "the web service did not answer in time"},
    {"Couldn't connect", "the web service cannot be reached"},
    {"Connection refused", "the web service cannot be reached"},
};

// The watch constructed last, or null once that one is destroyed.
LogWatch* current = nullptr;

}  // namespace

// Keys are compared whole and with their case. The result is a copy, so the caller owns it.
std::string UserText(std::u16string_view key) {
    for (const auto& [k, text] : kTexts)
        if (k == key) return std::string(text);
    return Pyx::Utf16ToUtf8(key);
}

// The log's callback holds this object's address, so the object must stay where it is until the
// destructor unhooks it; the deleted copy operations help to keep that rule.
LogWatch::LogWatch() {
    current = this;
    Pyx::Log::SetDebugOutput([this](std::u16string_view line) { Add(line); });
}

// An older watch that dies after a newer one was made must leave the log alone, or it would cut
// off the newer one.
LogWatch::~LogWatch() {
    if (current == this) {
        Pyx::Log::SetDebugOutput(nullptr);
        current = nullptr;
    }
}

// Converting and matching happen before the lock is taken, so threads that log wait for each other
// only while the deque changes.
void LogWatch::Add(std::u16string_view line) {
    std::string text = Pyx::Utf16ToUtf8(line);
    if (CauseOf(text).empty()) return;  // only lines that name a cause are kept
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(text));
    // One line is added per call, so dropping one is enough to hold the bound: the 65th line
    // pushes out the first.
    if (lines_.size() > kLines) lines_.pop_front();
}

// The cause is worked out again from the stored line and returned as a separate string, which
// stays valid after the lock is released.
std::string LogWatch::Cause() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_.empty() ? std::string() : CauseOf(lines_.back());
}

std::string LogWatch::CauseOf(std::string_view line) {
    for (const CausePattern& p : kCauses) {
        // A pattern that ends in a number matches only that whole number ("7", not "70").
        const bool number = std::isdigit(static_cast<unsigned char>(p.text.back()));
        // The search goes on one character after a rejected hit, so "error: 70, then error: 7"
        // still matches the pattern ending in 7 at its second place.
        for (std::size_t at = line.find(p.text); at != std::string_view::npos; at = line.find(p.text, at + 1)) {
            const std::size_t end = at + p.text.size();
            // The test for the end of the line must come before line[end] is read. For "CURL
            // returned error: 70" the pattern ending in 7 stops before "0", a digit, so the hit is
            // rejected; at the end of the line it counts.
            if (!number || end == line.size() || !std::isdigit(static_cast<unsigned char>(line[end])))
                return std::string(p.cause);
        }
    }
    return {};
}

}  // namespace velmora::ui
