/*
 * Puts the program's notification keys, preference ids and log lines into words for the user. Keys
 * are looked up in fixed tables. A LogWatch receives the log's lines, numbers them all and keeps
 * the latest of those in which kCauses finds a cause; two marks then bound a stretch of the log,
 * and the newest kept line between them gives its cause. The sentence functions join such a cause
 * to a text and see to capitals and periods. Only the text of a line is kept, so its cause is
 * worked out from kCauses once when it arrives and again when it is asked for.
 */
#include "interface/InterfaceMessages.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <utility>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::ui {

namespace {

using Words = std::pair<std::u16string_view, std::string_view>;

// The notification keys in words. Some keys serve more than one step (the transfers of
// the home share, the home's load): their words say what failed, the cause says why.
constexpr Words kTexts[] = {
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
    {u"APP_ERROR_ERROR131", "The web service sent an error page instead of the data."},
    {u"APP_ERROR_ERROR136", "The transfer with the web service failed."},
    {u"APP_ERROR_ERROR138", "The downloaded data could not be stored."},
    {u"APP_ERROR_ERROR139", "The transfer with the home share failed."},
    {u"APP_ERROR_ERROR202", "The terrain beside the home could not be loaded."},
    {u"APP_ERROR_ERROR204", "The home could not be written."},
    {u"APP_ERROR_ERROR208", "The home file could not be read."},
    {u"APP_ERROR_ERROR209", "The home could not be saved where it was asked to go."},
    {u"APP_ERROR_ERROR216", "The missing parts of the home could not be downloaded."},
    {u"APP_ERROR_ERROR218", "The home was not saved: saving was cancelled."},
    {u"APP_ERROR_HOMESHARE_ACCESS_DENIED", "The home share refused the request."},
    {u"APP_ERROR_KVRLINK_INVALID_FILE", "The link file does not name a home or product."},
    {u"APP_ERROR_CANNOT_ENABLE_SSOA", "Ambient shading is not available on this display."},
    {u"APP_ERROR_VIDEO_UPLOAD_AUTH_DENIED", "The video service refused the account."},
    {u"APP_ERROR_VIDEO_UPLOAD_CANT_CONNECT", "The video service cannot be reached."},
    {u"APP_ERROR_VIDEO_UPLOAD_FAILURE", "The video could not be uploaded."},
    {u"APP_ERROR_VIDEO_UPLOAD_FILE_MISSING", "The video file is missing."},
    {u"APP_ERROR_VIDEO_UPLOAD_NETWORK_ERROR", "The connection to the video service failed during the upload."},
    {u"APP_ERROR_VIDEO_UPLOAD_NO_CACERT", "The video service's certificate cannot be checked."},
    {u"APP_ERROR_VIDEO_UPLOAD_SERVER_ERROR", "The video service did not take the video."},
    {u"APP_ERROR_VIDEO_UPLOAD_XML_ERROR", "The video service's reply made no sense."},
    {u"APP_NOTIF_DOWNLOAD_FAILED", "A download failed."},
    {u"APP_NOTIF_HOME_LOADED", "The home is loaded."},
    {u"APP_NOTIF_HOME_SAVED", "The home is saved."},
    {u"APP_NOTIF_ROOM_SAVED", "The room is saved."},
    {u"APP_NOTIF_TERRAIN_LOADED", "The terrain is loaded."},
    {u"APP_NOTIF_VIDEO_UPLOAD_SUCCESS", "The video is uploaded."},
    {u"APP_NOTIF_WALLS_WALK_THROUGH_MESSAGE", "Walls can be walked through."},
};

// The preferences and their option values in words.
constexpr Words kPreferences[] = {
    {u"APP_SRV_PROP_PREFS_USERS_HEIGHT", "Eye height (metres)"},
    {u"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", "Save the home automatically"},
    {u"APP_SRV_PROP_PREFS_UNITS", "Units of measurement"},
    {u"APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME", "Music volume"},
    {u"APP_SRV_PROP_PREFS_AUTOPLACE_DOORS_WINDOWS", "Place doors and windows automatically"},
    {u"APP_SRV_PROP_PREFS_BASEMENT_DEFAULT", "New homes have a basement"},
    {u"APP_SRV_PROP_PREFS_AUTOCALCULATE_LIGHTING", "Calculate the lighting automatically"},
    {u"APP_SRV_PROP_PREFS_BREATHING_CAMERA", "Breathing camera"},
    {u"APP_SRV_PROP_PREFS_HEADWAVE", "Head sway while walking"},
    {u"APP_SRV_PROP_PREFS_ORTHO_PLAN_CAMERA", "Flat plan view"},
    {u"APP_SRV_PROP_PREFS_INVERT_MOUSE", "Invert the mouse"},
    {u"APP_SRV_PROP_PREFS_SCREEN_SIZE", "Screen size"},
    {u"APP_SRV_PROP_PREFS_RENDERING_API", "Display interface"},
    {u"APP_SRV_PROP_PREFS_IMAGE_SETTINGS", "Picture quality"},
    {u"APP_SRV_PROP_PREFS_OPTIMIZE_FOR", "Optimise for"},
    {u"APP_SRV_PROP_PREFS_SYNC_TO_VERTICAL_RETRACE", "Wait for the screen's refresh"},
    {u"APP_PROP_OPT_DEGRADED_RENDERER", "Simple drawing for slow computers"},
    {u"APP_SRV_PROP_PREFS_ENABLE_REALTIME_REFLECTIONS", "Live reflections"},
    {u"APP_SRV_PROP_PREFS_ENABLE_CUBEMAP_REFLECTIONS", "Surrounding reflections"},
    {u"APP_SRV_PROP_PREFS_ENABLE_SHADOWMAP", "Shadows"},
    {u"APP_SRV_PROP_PREFS_SHADOWMAP_ANIMATED", "Moving shadows"},
    {u"APP_SRV_PROP_PREFS_ENABLE_SSAO", "Ambient shading"},
    {u"APP_SRV_PROP_PREFS_ENABLE_BLOOM", "Glow around bright light"},
    {u"APP_SRV_PROP_PREFS_MATERIAL_SHADERS", "Material detail"},
    {u"APP_SRV_PROP_PREFS_TEXTURE_QUALITY", "Texture quality"},
    {u"APP_SRV_PROP_PREFS_GEOMETRY_QUALITY", "Shape detail"},
    {u"APP_SRV_PROP_PREFS_ANTIALIASING", "Edge smoothing"},
    {u"APP_SRV_PROP_PREFS_MAX_ANISOTROPY", "Texture sharpness at an angle"},
    {u"APP_SRV_PROP_PREFS_USE_RADIOSITY", "Soft indirect light"},
    {u"APP_SRV_PROP_PREFS_SPACE_CYCLE_CAMERA_SNAPSHOT", "The space key cycles the camera snapshots"},
    {u"APP_SRV_PROP_PREFS_VIDEO_WEB_FORMAT", "Record videos for the web"},
    {u"APP_SRV_PROP_PREFS_USE_DEFAULT_PRINTER", "Print on the default printer"},
    {u"APP_SRV_PROP_PREFS_COVERSCREEN_ON_MAXIMIZE", "Cover the screen when maximised"},
    {u"APP_SRV_PROP_PREFS_INHERIT_UNIT_SYSTEM", "Loaded homes keep their units"},
    {u"APP_SRV_PROP_PREFS_REFLECTION_QUALITY", "Reflection quality"},
    {u"APP_PROP_OPT_AUTOSAVE_NEVER", "never"},
    {u"APP_PROP_OPT_AUTOSAVE_FIVEMIN", "every 5 minutes"},
    {u"APP_PROP_OPT_AUTOSAVE_ONEZEROMIN", "every 10 minutes"},
    {u"APP_PROP_OPT_AUTOSAVE_THREEZEROMIN", "every 30 minutes"},
    {u"APP_PROP_OPT_AUTOSAVE_SIXZEROMIN", "every 60 minutes"},
    {u"APP_PROP_OPT_MEASUREMENT_METRIC", "metric"},
    {u"APP_PROP_OPT_MEASUREMENT_IMPERIAL", "imperial"},
    {u"APP_PROP_OPT_OFF", "off"},
    {u"APP_PROP_OPT_LOW", "low"},
    {u"APP_PROP_OPT_MEDIUM", "medium"},
    {u"APP_PROP_OPT_HIGH", "high"},
    {u"APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE", "fastest"},
    {u"APP_PROP_OPT_QUALITY_MEDIUM", "balanced"},
    {u"APP_PROP_OPT_QUALITY_HIGH_QUALITY", "best looking"},
    {u"APP_PROP_OPT_QUALITY_CUSTOM", "custom"},
    {u"APP_PROP_OPT_OPTIMIZE_SPEED", "speed"},
    {u"APP_PROP_OPT_OPTIMIZE_BALANCE", "a balance of speed and quality"},
    {u"APP_PROP_OPT_OPTIMIZE_QUALITY", "quality"},
    {u"APP_PROP_OPT_OPTIMIZE_DISABLE", "nothing (no optimising)"},
    {u"APP_PROP_OPT_SHADER_NONE", "none"},
    {u"APP_PROP_OPT_SHADER_MEDIUM", "medium"},
    {u"APP_PROP_OPT_SHADER_HIGH", "high"},
    {u"APP_PROP_OPT_TEXTURE_QUALITY_LOW", "low"},
    {u"APP_PROP_OPT_TEXTURE_QUALITY_MEDIUM", "medium"},
    {u"APP_PROP_OPT_TEXTURE_QUALITY_HIGH", "high"},
    {u"APP_PROP_OPT_GEOMETRY_QUALITY_LOW", "low"},
    {u"APP_PROP_OPT_GEOMETRY_QUALITY_MEDIUM", "medium"},
    {u"APP_PROP_OPT_GEOMETRY_QUALITY_HIGH", "high"},
    {u"APP_PROP_OPT_ANTIALIAS_DISABLED", "off"},
    {u"APP_PROP_OPT_ANTIALIAS_TWOX", "2 samples"},
    {u"APP_PROP_OPT_ANTIALIAS_FOURX", "4 samples"},
    {u"APP_PROP_OPT_ANTIALIAS_EIGHTX", "8 samples"},
    {u"APP_PROP_OPT_ANISOTROPY_ONEX", "1 sample"},
    {u"APP_PROP_OPT_ANISOTROPY_TWOX", "2 samples"},
    {u"APP_PROP_OPT_ANISOTROPY_FOURX", "4 samples"},
    {u"APP_PROP_OPT_ANISOTROPY_EIGHTX", "8 samples"},
    {u"APP_PROP_OPT_ANISOTROPY_ONESIXX", "16 samples"},
    {u"APP_PROP_OPT_REFLECTION_QUALITY_LOW", "low"},
    {u"APP_PROP_OPT_REFLECTION_QUALITY_MEDIUM", "medium"},
    {u"APP_PROP_OPT_REFLECTION_QUALITY_HIGH", "high"},
    {u"DirectX9", "Direct3D 9"},
    {u"OpenGL", "OpenGL"},
    {u"DirectX9,OpenGL", "Direct3D 9, else OpenGL"},
    {u"OpenGL,DirectX9", "OpenGL, else Direct3D 9"},
};

// What log lines say, and the cause a user is told. The first pattern a line holds
// gives its cause; with `detail`, the rest of the line after the pattern follows it.
struct CausePattern {
    // Sought anywhere in the line, with upper and lower case distinct. It must not be empty, since
    // CauseOf reads its last character.
    std::string_view text;
    // May be empty when `detail` is set, and the rest of the line is then the whole cause. Without
    // `detail` an empty cause would make the line count as one that names none.
    std::string_view cause;
    // The rest is taken up to the line's end, so a pattern with `detail` ends where the wanted
    // words begin, its colon and space included: "not merged: " leaves just the reason.
    bool detail = false;
};
// The order of this table decides, not the place of a text in the line, so a narrower pattern has
// to stand before a wider one that the same line holds. Status 404 is listed before the bare
// "answered with HTTP status ", which would otherwise take it. Likewise "not saved: it could not
// be written: No space left on device" gives "the disk is full", because the disk's pattern comes
// before the general one at the end.
constexpr CausePattern kCauses[] = {
    // The home manager on a target that takes no home (first: its words name paths, which may
    // hold any of the texts below).
    {"Home:Save - not saved there: ", "", true},
    // The home model on a home file it could not load (KVRHome::LoadHome).
    {"not loaded: it does not exist", "the file does not exist"},
    {"not loaded: it may not be read", "the file may not be read"},
    {"not loaded: it is empty", "the file is empty"},
    {"not loaded: it is not a home file", "the file is not a home file"},
    {"not loaded: it is damaged: ", "the file is damaged: ", true},
    {"not loaded: it is larger than a home may be: ", "the file is larger than a home may be: ", true},
    {"not loaded: it holds more than a home may", "the file holds more than a home may"},
    // The home manager while the home's missing parts download.
    {"Unable to save home while downloading missing assets", "the home's missing parts are still downloading"},
    // The home model on a room it would not merge (KVRHome::MergeRoom).
    {"not merged: ", "", true},
    // The home model on a home or room it would not write (KVRHome::SaveHome, SaveAsRoomFile).
    {"not saved: it is larger than a home may be: ", "the home is larger than a home may be: ", true},
    {"not saved: it holds more than a home may", "the home holds more than a home may"},
    // The web service's answers.
    {"The web service has no records of ", "the web service's catalogue has no ", true},
    {"(LOGIN_FAILED)", "the web service does not know the account or its password"},
    {"answered with HTTP status 401", "the web service refused the account (the login or password is wrong)"},
    {"answered with HTTP status 403",
     "the web service refused it (the login or password is wrong, or the account may not have it)"},
    {"answered with HTTP status 404", "the web service does not have it"},
    {"answered with HTTP status ", "the web service answered with an error, status ", true},
    {"Home share: upload refused", "the home share did not take the home"},
    // The settings file (KVRConfig::SaveOptions).
    {"SaveOptions - Failed while parsing config file", "the settings file on disk cannot be read back"},
    {"SaveOptions - cannot lock the config file", "another program holds the settings file"},
    {"SaveOptions - the settings were not read", "the settings could not be read when the program started"},
    // The disk and the folders.
    {"No space left on device", "the disk is full"},
    {"File too large", "the file would pass the file-size limit this system sets for the program"},
    {"Disk quota exceeded", "the disk is full"},
    {"Read-only file system", "the folder is not writable"},
    {"Permission denied", "the folder is not writable"},
    {"not writable", "the folder is not writable"},
    // Transfers that did not reach the web service.
    {"CURL returned error: 7", "the web service cannot be reached"},
    {"CURL returned error: 6", "the web service cannot be reached"},
    {"CURL returned error: 28", "the web service did not answer in time"},
    {"Couldn't connect", "the web service cannot be reached"},
    {"Couldn't resolve", "the web service cannot be reached"},
    {"Connection refused", "the web service cannot be reached"},
    {"Timeout was reached", "the web service did not answer in time"},
    // A home or room file the home model could not write, for a reason none of the above
    // names (last: the lines above may be the same line's better words).
    {"not saved: it could not be written: ", "the file could not be written: ", true},
};

// Compares the whole key with each entry in turn, so the tables need no sorting, and of two
// entries with the same key the first counts. An unknown key gives an empty view, which the
// callers take for "not found"; a table's text must therefore not be empty. The view points into
// the table's literals and stays valid.
std::string_view Find(const Words* begin, const Words* end, std::u16string_view key) {
    for (const Words* w = begin; w != end; ++w)
        if (w->first == key) return w->second;
    return {};
}

// The watch constructed last, or null when there is none. It is not owned: the watch's own
// destructor clears it.
LogWatch* current = nullptr;

}  // namespace

// The result is never empty: a key without an entry gives the general sentence, which does not
// show the key itself.
std::string UserText(std::u16string_view key) {
    const std::string_view text = Find(std::begin(kTexts), std::end(kTexts), key);
    return text.empty() ? std::string("The program reported a problem it has no description for.") : std::string(text);
}

// Ids and option values share one table, so one call serves for both. What has no entry comes back
// as it was, in UTF-8: a value such as "1.75" stays "1.75".
std::string PreferenceText(std::u16string_view idOrValue) {
    const std::string_view text = Find(std::begin(kPreferences), std::end(kPreferences), idOrValue);
    return text.empty() ? Pyx::Utf16ToUtf8(idOrValue) : std::string(text);
}

namespace {

// Whether a text ends a sentence: its last character, past closing brackets and quotes, is
// a period, an exclamation or a question mark.
bool EndsSentence(std::string_view text) {
    // Only the view gets shorter, the caller's text keeps its brackets and quotes. For a text that
    // ends in `full.")` the bracket and the quote are passed over and the period is found. A text
    // of nothing but such characters becomes empty and does not count as ended.
    while (!text.empty() && (text.back() == ')' || text.back() == '"' || text.back() == '\'' || text.back() == ' '))
        text.remove_suffix(1);
    return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

// A sentence: a capital first letter (a-z only: a path or a name keeps what it starts with)
// and an end.
std::string Sentence(std::string text) {
    // The test for an empty text comes first because text[0] is written to. An empty text stays
    // empty and gets no period either.
    if (!text.empty()) text[0] = Pyx::AsciiUpper(text[0]);
    if (!text.empty() && !EndsSentence(text)) text += '.';
    return text;
}

}  // namespace

// Joins two texts with a space, each with its end. Only the second gets a capital; the first keeps
// the letter it starts with, even when it stands alone. "The home was not saved" and "the disk is
// full" give "The home was not saved. The disk is full." If both are empty, so is the result.
std::string Sentences(const std::string& first, const std::string& second) {
    if (second.empty()) return first.empty() || EndsSentence(first) ? first : first + ".";
    if (first.empty()) return Sentence(second);
    return (EndsSentence(first) ? first : first + ".") + " " + Sentence(second);
}

// Adds a clause without closing the line: "2 rooms read" and "1 left out" give "2 rooms read; 1
// left out", with no period, so that more can follow. A line that already ends a sentence cannot
// take a semicolon, so there the clause becomes a sentence of its own through Sentences. If either
// is empty the other comes back unchanged.
std::string Continued(const std::string& line, const std::string& clause) {
    if (clause.empty()) return line;
    if (line.empty()) return clause;
    return EndsSentence(line) ? Sentences(line, clause) : line + "; " + clause;
}

// "The home could not be written." with "the disk is full" gives "The home could not be written.
// Cause: the disk is full." Without a cause the text is returned untouched, so the result of
// CauseBetween can be passed on even when it is empty.
std::string WithCause(const std::string& text, const std::string& cause) {
    if (cause.empty()) return text;
    // With no text before it the cause stands without the "Cause:" label and keeps its first
    // letter; only a missing period is added.
    if (text.empty()) return EndsSentence(cause) ? cause : cause + ".";
    return Sentences(text, "Cause: " + cause);
}

// Null before the first watch is made and after the current one is destroyed, so callers have to
// test it.
const LogWatch* LogWatch::Current() { return current; }

LogWatch::LogWatch() {
    current = this;
    // The function handed over holds this object's address, so the watch must stay where it is for
    // as long as it is installed; the destructor takes the function out again.
    Pyx::Log::SetDebugOutput([this](std::u16string_view line) { Add(line); });
}

LogWatch::~LogWatch() {
    // A watch that a later one has replaced leaves the log's output alone, or it would cut off its
    // successor. Destroying the later one does not put the earlier one back.
    if (current == this) {
        Pyx::Log::SetDebugOutput(nullptr);
        current = nullptr;
    }
}

// Takes one line of the log. The conversion and the pattern search need none of the shared fields,
// so both are done before the lock is taken, and it is held only for the numbering and the
// storing.
void LogWatch::Add(std::u16string_view line) {
    std::string text = Pyx::Utf16ToUtf8(line);
    const bool named = !CauseOf(text).empty();
    Pyx::MutexLock guard(lock_);
    // Lines that are not kept use up a number too, so marks and line numbers count the same thing.
    // With heard_ at 10, an ordinary line takes 10 and is dropped, and a following one with a
    // cause is stored as 11. Numbering and appending under one lock keeps lines_ in rising order,
    // on which CauseBetween relies.
    const std::size_t number = heard_++;
    if (!named) return;  // only lines that name a cause are kept
    lines_.emplace_back(number, std::move(text));
    // The oldest line goes first, which bounds the memory. A cause that more than kLines later
    // ones have followed can no longer be found, even with an early mark.
    if (lines_.size() > kLines) lines_.pop_front();
}

// The number the next line will get. As the start of a stretch it takes in the lines that follow,
// as its end it leaves them out.
std::size_t LogWatch::Mark() const {
    Pyx::MutexLock guard(lock_);
    return heard_;
}

std::string LogWatch::CauseBetween(std::size_t from, std::size_t to) const {
    Pyx::MutexLock guard(lock_);
    // Goes from the newest line back and stops at the first number below `from`, since all those
    // before it are lower still.
    for (auto line = lines_.rbegin(); line != lines_.rend() && line->first >= from; ++line)
        if (line->first < to) return CauseOf(line->second);
    return {};
}

// The cause a line names, or an empty string. It reads only its argument and the fixed table, so
// Add can call it without the lock and CauseBetween while holding it.
std::string LogWatch::CauseOf(std::string_view line) {
    // A line ends at its line break (the log's lines carry theirs).
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each pattern is sought through the whole line before the next one is tried, which is what
    // gives the table's order its weight.
    for (const CausePattern& p : kCauses) {
        // A pattern that ends in a number matches only that whole number ("7", not "70").
        const bool number = std::isdigit(static_cast<unsigned char>(p.text.back()));
        // A place turned down for its number does not end the search: the same pattern may stand
        // again further on in the line, so it goes on one character later.
        for (std::size_t at = line.find(p.text); at != std::string_view::npos; at = line.find(p.text, at + 1)) {
            const std::size_t end = at + p.text.size();
            // The line's end also ends a number, and it is tested first so that nothing past the
            // line is read. "CURL returned error: 60" is therefore not taken for error 6. A status
            // such as 4041 fails the 404 pattern and falls to the general one, whose text ends in
            // a space and so needs no such test.
            if (number && end != line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) continue;
            // For "answered with HTTP status 500" the general pattern leaves "500", and the cause
            // reads "the web service answered with an error, status 500". The line break had to go
            // before this, or it would end up inside the user's sentence.
            return std::string(p.cause) + (p.detail ? std::string(line.substr(end)) : std::string());
        }
    }
    // For Add an empty result means that the line is not kept.
    return {};
}

}  // namespace velmora::ui
