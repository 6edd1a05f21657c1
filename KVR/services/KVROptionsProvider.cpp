/*
 * Offers the user's preferences as property services and carries out changes to them. One table
 * holds a row per preference with its id, kind and category, the way to read its present value,
 * and the way to apply a new one. GetService finds a row and builds a service object from the
 * current settings. SetServiceValue finds a row, writes the value text into the live settings,
 * passes the effect on to the camera, the renderer, the home or the sound where there is one, and
 * then saves and announces the change. Settings that cannot be switched while running ask for a
 * restart instead.
 */
#include "KVR/services/KVROptionsProvider.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <functional>
#include <string>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRMeasureUnitsTranslator.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

using Pyx::PString;

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVROptionsProvider");
    return client;
}

// Preference ids and option names: interned once, compared by identity.
#define KVR_PREFERENCE_NAMES(X)                                                                          \
    X(APP_SRV_PROP_PREFS_USERS_HEIGHT) X(APP_SRV_PROP_PREFS_AUTOSAVE_HOME) X(APP_SRV_PROP_PREFS_UNITS)   \
    X(APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME) X(APP_SRV_PROP_PREFS_AUTOPLACE_DOORS_WINDOWS)             \
    X(APP_SRV_PROP_PREFS_BASEMENT_DEFAULT) X(APP_SRV_PROP_PREFS_AUTOCALCULATE_LIGHTING)                  \
    X(APP_SRV_PROP_PREFS_BREATHING_CAMERA) X(APP_SRV_PROP_PREFS_HEADWAVE)                                \
    X(APP_SRV_PROP_PREFS_ORTHO_PLAN_CAMERA) X(APP_SRV_PROP_PREFS_INVERT_MOUSE)                           \
    X(APP_SRV_PROP_PREFS_SCREEN_SIZE) X(APP_SRV_PROP_PREFS_RENDERING_API)                                \
    X(APP_SRV_PROP_PREFS_IMAGE_SETTINGS) X(APP_SRV_PROP_PREFS_OPTIMIZE_FOR)                              \
    X(APP_SRV_PROP_PREFS_SYNC_TO_VERTICAL_RETRACE) X(APP_PROP_OPT_DEGRADED_RENDERER)                     \
    X(APP_SRV_PROP_PREFS_ENABLE_REALTIME_REFLECTIONS) X(APP_SRV_PROP_PREFS_ENABLE_CUBEMAP_REFLECTIONS)    \
    X(APP_SRV_PROP_PREFS_ENABLE_SHADOWMAP) X(APP_SRV_PROP_PREFS_SHADOWMAP_ANIMATED)                      \
    X(APP_SRV_PROP_PREFS_ENABLE_SSAO) X(APP_SRV_PROP_PREFS_ENABLE_BLOOM)                                 \
    X(APP_SRV_PROP_PREFS_MATERIAL_SHADERS) X(APP_SRV_PROP_PREFS_TEXTURE_QUALITY)                         \
    X(APP_SRV_PROP_PREFS_GEOMETRY_QUALITY) X(APP_SRV_PROP_PREFS_ANTIALIASING)                            \
    X(APP_SRV_PROP_PREFS_MAX_ANISOTROPY) X(APP_SRV_PROP_PREFS_USE_RADIOSITY)                             \
    X(APP_SRV_PROP_PREFS_SPACE_CYCLE_CAMERA_SNAPSHOT) X(APP_SRV_PROP_PREFS_VIDEO_WEB_FORMAT)              \
    X(APP_SRV_PROP_PREFS_USE_DEFAULT_PRINTER) X(APP_SRV_PROP_PREFS_COVERSCREEN_ON_MAXIMIZE)              \
    X(APP_SRV_PROP_PREFS_INHERIT_UNIT_SYSTEM) X(APP_SRV_PROP_PREFS_REFLECTION_QUALITY)                   \
    X(APP_PROP_OPT_AUTOSAVE_NEVER) X(APP_PROP_OPT_AUTOSAVE_FIVEMIN) X(APP_PROP_OPT_AUTOSAVE_ONEZEROMIN)  \
    X(APP_PROP_OPT_AUTOSAVE_THREEZEROMIN) X(APP_PROP_OPT_AUTOSAVE_SIXZEROMIN)                            \
    X(APP_PROP_OPT_MEASUREMENT_METRIC) X(APP_PROP_OPT_MEASUREMENT_IMPERIAL)                              \
    X(APP_PROP_OPT_OFF) X(APP_PROP_OPT_LOW) X(APP_PROP_OPT_MEDIUM) X(APP_PROP_OPT_HIGH)                  \
    X(APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE) X(APP_PROP_OPT_QUALITY_MEDIUM)                              \
    X(APP_PROP_OPT_QUALITY_HIGH_QUALITY) X(APP_PROP_OPT_QUALITY_CUSTOM)                                  \
    X(APP_PROP_OPT_OPTIMIZE_SPEED) X(APP_PROP_OPT_OPTIMIZE_BALANCE) X(APP_PROP_OPT_OPTIMIZE_QUALITY)     \
    X(APP_PROP_OPT_OPTIMIZE_DISABLE) X(APP_PROP_OPT_SHADER_NONE) X(APP_PROP_OPT_SHADER_MEDIUM)           \
    X(APP_PROP_OPT_SHADER_HIGH) X(APP_PROP_OPT_TEXTURE_QUALITY_LOW) X(APP_PROP_OPT_TEXTURE_QUALITY_MEDIUM) \
    X(APP_PROP_OPT_TEXTURE_QUALITY_HIGH) X(APP_PROP_OPT_GEOMETRY_QUALITY_LOW)                            \
    X(APP_PROP_OPT_GEOMETRY_QUALITY_MEDIUM) X(APP_PROP_OPT_GEOMETRY_QUALITY_HIGH)                        \
    X(APP_PROP_OPT_ANTIALIAS_DISABLED) X(APP_PROP_OPT_ANTIALIAS_TWOX) X(APP_PROP_OPT_ANTIALIAS_FOURX)    \
    X(APP_PROP_OPT_ANTIALIAS_EIGHTX) X(APP_PROP_OPT_ANISOTROPY_ONEX) X(APP_PROP_OPT_ANISOTROPY_TWOX)     \
    X(APP_PROP_OPT_ANISOTROPY_FOURX) X(APP_PROP_OPT_ANISOTROPY_EIGHTX) X(APP_PROP_OPT_ANISOTROPY_ONESIXX) \
    X(APP_PROP_OPT_REFLECTION_QUALITY_LOW) X(APP_PROP_OPT_REFLECTION_QUALITY_MEDIUM)                     \
    X(APP_PROP_OPT_REFLECTION_QUALITY_HIGH)

// The macro turns each listed name into a member whose text is the name itself, so
// APP_PROP_OPT_OFF holds "APP_PROP_OPT_OFF". A new preference or option needs its name in the list
// above before the table can use it.
struct Names {
#define KVR_NAME_MEMBER(n) const PString n{u## #n};
    KVR_PREFERENCE_NAMES(KVR_NAME_MEMBER)
#undef KVR_NAME_MEMBER
    const PString general{u"General"};
    const PString camera{u"Camera"};
    const PString video{u"Video"};
    // The two interface names serve both as the choices shown and as the values SetRenderApi
    // compares with.
    const PString openGL{u"OpenGL"};
    const PString directX9{u"DirectX9"};
};

const Names& N() {
    // Made on the first call and kept until the program ends. The table's rows hold references to
    // these strings, so they must not move or go away.
    static const Names names;
    return names;
}

// The eye height's range and step, as the numeric service shows them.
constexpr float kHeightMin = 1.2f, kHeightMax = 2.13f, kHeightStep = 0.1f;
// The display interface type whose renderer takes picture settings without a restart.
constexpr int32_t kSwitchableApiType = Pyx::DisplayDescriptor::ApiDirect3D9;

// ---------------------------------------------------------------------------------------
// Reading value texts.
// ---------------------------------------------------------------------------------------

std::u16string Trimmed(std::u16string_view text) {
    std::size_t begin = text.find_first_not_of(u" \t");
    // Text of blanks and tabs alone becomes empty, which the readers below refuse.
    if (begin == std::u16string_view::npos) return {};
    std::size_t end = text.find_last_not_of(u" \t");
    // For "  12 " the first kept position is 2 and the last is 3, so two characters are taken.
    return std::u16string(text.substr(begin, end - begin + 1));
}

// "true"/"false" in any case, or a base-10 integer (non-zero is true). Unlike the settings
// files' reading (Pyx::IsTrueText), any other text is refused, not taken as false.
std::optional<bool> ReadBool(const PString& value) {
    std::u16string text = Trimmed(value.View());
    if (Pyx::WCompareNoCase(text, u"true") == 0) return true;
    if (Pyx::WCompareNoCase(text, u"false") == 0) return false;
    // One sign is skipped. Empty text and a lone "-" both leave nothing to read and are refused by
    // the next line.
    std::size_t i = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    bool nonZero = false;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        // No number is built, only whether a digit other than zero occurs, so a long row of digits
        // cannot overflow. "-0" and "000" are false, "007" is true.
        nonZero |= text[i] != u'0';
    }
    return nonZero;
}

// A whole decimal number within the eye height's range.
std::optional<float> ReadHeight(const PString& value) {
    std::u16string text = Trimmed(value.View());
    if (text.empty()) return std::nullopt;
    const char16_t* end = nullptr;
    double number = Pyx::WcsToD(text.c_str(), &end);
    // The reading must end exactly at the end of the text, so "1.7m" is refused, as are infinity
    // and not-a-number, which the range test alone would not catch in every case.
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    // The range's ends as the service shows them (single precision), with a hair of slack
    // so that the texts "1.2" and "2.13" themselves are inside.
    if (number < static_cast<double>(kHeightMin) - 1e-6 || number > static_cast<double>(kHeightMax) + 1e-6)
        return std::nullopt;
    // The slack matters at the lower end: 1.2 as a double is about 0.00000005 less than 1.2 in
    // single precision, so a strict test would refuse the lowest height the service offers.
    return static_cast<float>(number);
}

// ---------------------------------------------------------------------------------------
// What the preferences drive.
// ---------------------------------------------------------------------------------------

KVRConfig* Config() {
    // Null while there is no task. This getter and the ones for camera, kernel, display and
    // textures pass a missing link on as null, so a preference can still be stored when the part
    // it drives does not exist.
    KVRTask* task = GetTask();
    return task ? task->GetConfig() : nullptr;
}

KVRCamera* Camera() {
    KVRWorldManager* world = CurrentWorld();
    return world ? &world->GetCamera() : nullptr;
}

Pyx::RenderKernel* Kernel() {
    KVRCore* core = GetCore();
    return core ? core->GetRenderKernel() : nullptr;
}

Pyx::Display* Display() {
    Pyx::RenderKernel* kernel = Kernel();
    return kernel ? kernel->GetDisplay() : nullptr;
}

Pyx::TextureManager* Textures() {
    Pyx::RenderKernel* kernel = Kernel();
    return kernel ? kernel->GetTextureManager() : nullptr;
}

// Gives 0 without a display. The callers compare the result with kSwitchableApiType to decide
// between switching at once and asking for a restart.
int32_t DisplayApiType() {
    Pyx::Display* display = Display();
    return display ? display->GetDescriptor()->GetApiType() : 0;
}

KVRRenderResources* Resources() { return KVRRenderResources::Get(); }
KVRPerformanceManager* Performance() { return Resources()->GetPerformanceManager(); }

// An engine option counts as off when there is no task or no operating system object to ask.
bool EngineOption(const char16_t* name) {
    KVRTask* task = GetTask();
    Pyx::OS* os = task ? task->GetOS() : nullptr;
    return os && os->GetOptions().Get(name);
}

// Only leaves a request with the task, and the running call goes on. Without a task nothing is
// requested.
void RequestRestart() {
    if (KVRTask* task = GetTask()) task->SetRequestRestartApplication(true, false);
}

void SendUnitChanged() {
    // The event is handled after this function has returned, so the sender information it points
    // to is static.
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    // The message carries the unit the translator has at this moment, so SetTranslatorUnit has to
    // run before this function.
    KVRAppMsgUnitOfMeasurementChanged payload(KVRMeasureUnitsTranslator::GetInstance()->GetDefaultDestUnit());
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, nullptr, nullptr);
}

// Sets the unit for output and the default unit together, so that the two agree. A value other
// than 1 is taken as 0, the metric unit.
void SetTranslatorUnit(int32_t unit) {
    KVRMeasureUnitsTranslator* units = KVRMeasureUnitsTranslator::GetInstance();
    units->ResetDefaultDestUnit(unit == 1 ? 1 : 0);
    units->ResetDefaultUnit(unit == 1 ? 1 : 0);
}

void EnableSSAO(bool on) {
    KVRRenderResources* resources = Resources();
    // True means that the renderer took the setting. If it did not, the effect is switched off
    // again and the user is notified, so the renderer is not left with a half-made effect.
    if (resources->EnableSSAO(on)) return;
    resources->EnableSSAO(false);
    if (KVRCore* core = GetCore()) core->SendErrorNotification(PString(u"APP_ERROR_CANNOT_ENABLE_SSOA"), 10.0f);
}

void ApplyAnisotropy(uint32_t anisotropy) {
    // The display gets the new limit before the textures are reset. The values used here, 1 to 16,
    // pass through float unchanged.
    if (Pyx::Display* display = Display()) display->SetMaxAnisotropy(static_cast<uint32_t>(static_cast<float>(anisotropy)));
    if (Pyx::TextureManager* textures = Textures()) textures->ResetAnisotropy();
}

// ---------------------------------------------------------------------------------------
// Option lists.
// ---------------------------------------------------------------------------------------

Pyx::Array<PString> List(std::initializer_list<const PString*> names) {
    Pyx::Array<PString> list;
    for (const PString* name : names) list.Add(*name);
    return list;
}

// The order is part of the meaning: position 0 is "never", and position i + 1 belongs to
// kAutosaveMinutes[i]. A new period needs an entry at the same place in both lists, and the loop
// in AutosaveNow has to be lengthened.
const Pyx::Array<PString>& AutosaveNames() {
    static const Pyx::Array<PString> list =
        List({&N().APP_PROP_OPT_AUTOSAVE_NEVER, &N().APP_PROP_OPT_AUTOSAVE_FIVEMIN, &N().APP_PROP_OPT_AUTOSAVE_ONEZEROMIN,
              &N().APP_PROP_OPT_AUTOSAVE_THREEZEROMIN, &N().APP_PROP_OPT_AUTOSAVE_SIXZEROMIN});
    return list;
}

// Minutes of the four timed autosave names, in list order after "never".
constexpr int kAutosaveMinutes[] = {5, 10, 30, 60};

// The position is half the sample count for 0, 2 and 4. Eight samples are position 3, which
// AntiAliasNow handles on its own.
const Pyx::Array<PString>& AntiAliasNames() {
    static const Pyx::Array<PString> list = List({&N().APP_PROP_OPT_ANTIALIAS_DISABLED, &N().APP_PROP_OPT_ANTIALIAS_TWOX,
                                                  &N().APP_PROP_OPT_ANTIALIAS_FOURX, &N().APP_PROP_OPT_ANTIALIAS_EIGHTX});
    return list;
}

// Positions 0 to 4 stand for 1, 2, 4, 8 and 16, and SetAnisotropy reads its values by the same
// positions.
const Pyx::Array<PString>& AnisotropyNames() {
    static const Pyx::Array<PString> list =
        List({&N().APP_PROP_OPT_ANISOTROPY_ONEX, &N().APP_PROP_OPT_ANISOTROPY_TWOX, &N().APP_PROP_OPT_ANISOTROPY_FOURX,
              &N().APP_PROP_OPT_ANISOTROPY_EIGHTX, &N().APP_PROP_OPT_ANISOTROPY_ONESIXX});
    return list;
}

// The window sizes the display offers: modes of at least 1024 x 768 and more than 16 bits
// per pixel, each size once, in the display's order; "1024x768" when there is none.
Pyx::Array<PString> ScreenSizes() {
    Pyx::Array<PString> list;
    if (Pyx::Display* display = Display()) {
        for (const Pyx::VideoMode& mode : display->GetVideoModes()) {
            // A mode of 1024 x 768 with 32 bits passes, while the same size with 16 bits, or 1280
            // x 720, is skipped.
            if (mode.width < 1024 || mode.height < 768 || mode.bitsPerPixel <= 16) continue;
            PString text(std::u16string_view(Pyx::StrFormatW(u"%ux%u", mode.width, mode.height)));
            // Modes can differ in other properties and still give the same text, so a size already
            // listed is not added twice.
            if (list.Find(text).IsNull()) list.Add(text);
        }
    }
    if (list.GetCount() == 0) list.Add(PString(u"1024x768"));
    return list;
}

// How many anti-aliasing names the display allows (at most 4).
uint32_t AntiAliasCount() {
    // Without a display the count is 0, which also keeps the anti-aliasing service from being
    // offered. The limit of 4 keeps positions inside AntiAliasNames.
    Pyx::Display* display = Display();
    std::size_t modes = display ? display->GetAntiAliasingModes().size() : 0;
    return static_cast<uint32_t>(modes < 4 ? modes : 4);
}

// ---------------------------------------------------------------------------------------
// The preferences.
// ---------------------------------------------------------------------------------------

enum class Kind { Bool, Number, Choice };

// Passed to the function that applies a value. Writing to o changes the live settings at once,
// while before is a separate copy and does not follow.
struct Context {
    KVROptions& o;
    const KVROptions& before;  // the options as they were before the call
};

// When a bool field's drive runs: after a change only, or on every call.
enum class Drive { OnChange, EveryCall };

// One row of the preference table.
struct Preference {
    // References into the one Names object, which must outlive the rows. The same holds for the
    // category.
    const PString& id;
    Kind kind;
    const PString& category;
    bool custom = false;  // a custom picture setting: offered while Performance is 3
    bool listed = true;   // enumerated (the screen size is listed by its own rule)
    // Bool: the field, and what its new value drives.
    bool KVROptions::*field = nullptr;
    // Called with the new value after the field has been written. It is not used in a row that has
    // its own set function.
    std::function<void(bool)> drive{};
    Drive driveWhen = Drive::EveryCall;
    // Choice: the list and the current name.
    std::function<Pyx::Array<PString>()> choices{};
    // A row of the kind Choice must have both choices and current, because Build calls them
    // without testing.
    std::function<PString(const KVROptions&)> current{};
    // Bool whose value lives outside the settings.
    std::function<bool(const KVROptions&)> boolValue{};
    // Applies a value text (a bool field without one is set and driven).
    std::function<void(Context&, const PString&)> set{};
    // A condition for offering the service at all.
    std::function<bool(const KVROptions&)> offered{};
};

// Index of a choice in a list of names, or -1.
int IndexOf(const Pyx::Array<PString>& list, const PString& value) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == value) return static_cast<int>(i);
    return -1;
}

std::function<Pyx::Array<PString>()> Fixed(std::initializer_list<const PString*> names) {
    // The list is made once, when the table is built, and the returned function hands out copies
    // of it. It fits choices that do not depend on the display or the settings.
    Pyx::Array<PString> list = List(names);
    return [list] { return list; };
}

// ---- the values of the preferences that are more than a field ----

void SetHeight(Context& c, const PString& value) {
    std::optional<float> height = ReadHeight(value);
    // A text that is no number or lies outside the range leaves both the setting and the camera as
    // they were.
    if (!height) return;
    c.o.HeadHeight = *height;
    if (KVRCamera* camera = Camera()) camera->SetUserHeight(*height, 0.0f);
}

PString AutosaveNow(const KVROptions& o) {
    if (!o.AutoSave) return N().APP_PROP_OPT_AUTOSAVE_NEVER;
    // The period is kept in seconds. 600 gives 10 minutes, found at i = 1, and so the name at
    // position 2.
    int minutes = static_cast<int>(o.AutoSavePeriod / 60.0f);
    for (int i = 0; i < 4; ++i)
        if (kAutosaveMinutes[i] == minutes) return AutosaveNames()[static_cast<uint32_t>(i + 1)];
    // A period that matches none of the four, such as 900 seconds, shows as an empty choice.
    return PString(u"");
}

void SetAutosave(Context& c, const PString& value) {
    int index = IndexOf(AutosaveNames(), value);
    if (index < 0) return;  // not an autosave choice: nothing changes
    c.o.AutoSave = index != 0;
    // Position 1 takes kAutosaveMinutes[0], so five minutes are stored as 300 seconds. "Never"
    // also clears the period.
    c.o.AutoSavePeriod = index == 0 ? 0.0f : static_cast<float>(kAutosaveMinutes[index - 1] * 60);
}

PString UnitsNow(const KVROptions& o) {
    KVRHome* home = CurrentHome();
    // The open home's unit counts only when the settings inherit it. With no home, or without
    // inheriting, the translator's default unit is shown.
    int32_t unit = o.InheritUnitSystem && home ? home->GetMeasurementUnit()
                                               : KVRMeasureUnitsTranslator::GetInstance()->GetDefaultUnit();
    return unit == 0 ? N().APP_PROP_OPT_MEASUREMENT_METRIC : N().APP_PROP_OPT_MEASUREMENT_IMPERIAL;
}

void SetUnits(Context& c, const PString& value) {
    // Any value other than the imperial name is taken as metric.
    int32_t unit = value == N().APP_PROP_OPT_MEASUREMENT_IMPERIAL ? 1 : 0;
    SetTranslatorUnit(unit);
    // The open home gets the unit too, so that UnitsNow shows the new choice also when the unit is
    // inherited from the home.
    if (KVRHome* home = CurrentHome()) home->ResetMeasurementUnit(unit);
    c.o.Units = unit;
    SendUnitChanged();
}

PString VolumeNow(const KVROptions& o) {
    // Undoes the steps of SetVolume by cutting off the fraction: 0.35 gives 1.05 and so position
    // 1, 0.7 gives 2.1 and position 2, 1.0 gives 3. A stored 0.33 would give 0.99 and show as off.
    int index = static_cast<int>(o.SoundVolume * 3.0f);
    // A volume outside 0 to 1 is held to the first or last name, since the result is used as an
    // array position.
    index = index < 0 ? 0 : index > 3 ? 3 : index;
    const PString* names[] = {&N().APP_PROP_OPT_OFF, &N().APP_PROP_OPT_LOW, &N().APP_PROP_OPT_MEDIUM,
                              &N().APP_PROP_OPT_HIGH};
    return *names[index];
}

void SetVolume(Context& c, const PString& value) {
    float volume = value == N().APP_PROP_OPT_OFF      ? 0.0f
                   : value == N().APP_PROP_OPT_LOW    ? 0.35f
                   : value == N().APP_PROP_OPT_MEDIUM ? 0.7f
                                                      : 1.0f;
    // Compared before the field is overwritten. The sound manager is called only for a real
    // change, and the setting is kept even when there is no sound.
    bool changed = c.o.SoundVolume != volume;
    c.o.SoundVolume = volume;
    KVRCore* core = GetCore();
    if (changed && core && core->GetSoundManager()) core->GetSoundManager()->SetVolume(volume);
}

void PlaceDoorsAndWindows(bool on) {
    if (KVRCore* core = GetCore()) core->GetConstructedComponentManager()->SetAutoPlaceDoorsWindows(on);
    KVRHome* home = CurrentHome();
    // Switching the option on also fills the rooms of the open home at once. Switching it off only
    // informs the manager, and this function removes no doors or windows.
    if (!on || !home) return;
    auto& logical = home->GetLogicalRooms();
    // Both the logical rooms and the rooms within each are visited from last to first.
    for (auto l = logical.rbegin(); l != logical.rend(); ++l)
        for (auto r = (*l)->GetRooms().rbegin(); r != (*l)->GetRooms().rend(); ++r)
            (*r)->AutomaticallyPlaceDoorsAndWindows();
}

void SetOrthoPlanCamera(Context& c, const PString& value) {
    std::optional<bool> on = ReadBool(value);
    if (!on) return;
    c.o.UseOrthoPlanCamera = *on;
    // The new camera kind needs a restart, which is asked for only when the value differs from the
    // one before the call.
    if (c.before.UseOrthoPlanCamera != *on) RequestRestart();
}

// Written in the same form as the entries of ScreenSizes, so that the current size can be matched
// with an offered one.
PString ScreenSizeNow(const KVROptions& o) {
    return PString(std::u16string_view(Pyx::StrFormatW(u"%dx%d", o.WindowSize[0], o.WindowSize[1])));
}

void SetScreenSize(Context& c, const PString& value) {
    // The text must be exactly one of the offered entries, so a size the display does not list is
    // ignored.
    if (IndexOf(ScreenSizes(), value) < 0) return;  // only an offered size
    unsigned width = 0, height = 0;
    std::string text = Pyx::Utf16ToUtf8(value.View());
    if (std::sscanf(text.c_str(), "%ux%u", &width, &height) != 2) return;
    // Choosing the size already in use changes nothing and sends no message.
    if (static_cast<int32_t>(width) == c.o.WindowSize[0] && static_cast<int32_t>(height) == c.o.WindowSize[1]) return;
    KVRTask* task = GetTask();
    Pyx::Window* window = task && task->GetOS() ? task->GetOS()->GetWindow() : nullptr;
    KVRWindowPlacement placement;
    if (window) placement = KVRMainWindow::PlacementOf(*window);
    // The position comes from the window's normal placement and not from a maximised one. Without
    // a window the values of a fresh placement are stored.
    c.o.WindowPosition.left = placement.normal.left;
    c.o.WindowPosition.top = placement.normal.top;
    c.o.WindowSize[0] = static_cast<int32_t>(width);
    c.o.WindowSize[1] = static_cast<int32_t>(height);
    c.o.WindowPosition.width = c.o.WindowSize[0];
    c.o.WindowPosition.height = c.o.WindowSize[1];
    // A maximised window keeps its present size. The chosen one is already in the settings, but no
    // message is sent.
    if (placement.show == velmora::platform::SW_SHOWMAXIMIZED) return;
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    const Pyx::Rect& r = c.o.WindowPosition;
    // Carries the whole new rectangle, position and size, and is scheduled for the next frame with
    // the render resources given as the last argument.
    KVRMsgScreenResChanging payload(r.left, r.top, r.width, r.height);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleNextFrame, &info, nullptr,
                                                KVRRenderResources::Get());
}

bool OpenGLFirst() {
    KVRConfig* config = Config();
    std::u16string_view api = config ? config->GetOptions().RenderAPI.View() : std::u16string_view();
    // The setting is a list in order of preference, and its first letter is enough:
    // "OpenGL,DirectX9" gives true. An empty setting or missing settings count as DirectX9 first.
    return !api.empty() && api[0] == u'O';
}

Pyx::Array<PString> RenderApis() {
    // The interface preferred now comes first in the list.
    return OpenGLFirst() ? List({&N().openGL, &N().directX9}) : List({&N().directX9, &N().openGL});
}

PString RenderApiNow(const KVROptions&) { return OpenGLFirst() ? N().openGL : N().directX9; }

void SetRenderApi(Context& c, const PString& value) {
    // Both interfaces are stored, with the chosen one in front. Any value other than the OpenGL
    // name puts DirectX9 first.
    PString api(value == N().openGL ? u"OpenGL,DirectX9" : u"DirectX9,OpenGL");
    bool changed = c.o.RenderAPI != api;
    c.o.RenderAPI = api;
    if (changed) RequestRestart();
}

PString QualityNow(const KVROptions& o) {
    switch (o.Performance) {
        case 1: return N().APP_PROP_OPT_QUALITY_MEDIUM;
        case 2: return N().APP_PROP_OPT_QUALITY_HIGH_QUALITY;
        case 3: return N().APP_PROP_OPT_QUALITY_CUSTOM;
        // Covers 0 and any number outside 1 to 3.
        default: return N().APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE;
    }
}

// Declared ahead because a row of the table names it, while its body stands after the table.
void ApplyQualitySet(Context& c, const PString& value);

PString OptimizeForNow(const KVROptions& o) {
    const PString* names[] = {&N().APP_PROP_OPT_OPTIMIZE_SPEED, &N().APP_PROP_OPT_OPTIMIZE_BALANCE,
                              &N().APP_PROP_OPT_OPTIMIZE_QUALITY, &N().APP_PROP_OPT_OPTIMIZE_DISABLE};
    // A stored number outside 0 to 3 shows as an empty choice and is not used as an array
    // position.
    return o.OptimizeFor >= 0 && o.OptimizeFor <= 3 ? *names[o.OptimizeFor] : PString(u"");
}

void SetOptimizeFor(Context& c, const PString& value) {
    const PString* names[] = {&N().APP_PROP_OPT_OPTIMIZE_SPEED, &N().APP_PROP_OPT_OPTIMIZE_BALANCE,
                              &N().APP_PROP_OPT_OPTIMIZE_QUALITY};
    constexpr float fps[] = {15.0f, 10.0f, 5.0f};
    KVRPerformanceManager* performance = Performance();
    bool known = false;
    for (int i = 0; i < 3; ++i) {
        if (value != *names[i]) continue;
        // The position is also the stored number. Speed, balance and quality are 0, 1 and 2 and
        // aim at 15, 10 and 5 frames per second, so more quality accepts a lower rate.
        c.o.OptimizeFor = i;
        performance->SetTargetFPS(fps[i]);
        performance->EnablePerformanceManager(true);
        known = true;
    }
    if (value == N().APP_PROP_OPT_OPTIMIZE_DISABLE) {
        // The fourth choice has no target rate. It is stored as 3 and switches the performance
        // manager off.
        c.o.OptimizeFor = 3;
        performance->EnablePerformanceManager(false);
        known = true;
    }
    // An unknown name leaves the setting, the performance manager and the imposters untouched.
    if (!known) return;
    KVRWorldManager* world = CurrentWorld();
    if (world && world->GetImposterManager()) world->GetImposterManager()->SetPerformanceParameters(c.o.OptimizeFor);
}

PString ShaderNow(const KVROptions& o) {
    return o.MaterialShaderLevel == 1   ? N().APP_PROP_OPT_SHADER_MEDIUM
           : o.MaterialShaderLevel == 2 ? N().APP_PROP_OPT_SHADER_HIGH
                                        : N().APP_PROP_OPT_SHADER_NONE;
}

void SetShader(Context& c, const PString& value) {
    // Unknown names fall to level 0, the same as no shaders.
    c.o.MaterialShaderLevel = value == N().APP_PROP_OPT_SHADER_MEDIUM ? 1 : value == N().APP_PROP_OPT_SHADER_HIGH ? 2 : 0;
    // The renderer's scales start higher than the stored level: level 2 becomes material detail 3
    // and render hint 4. ApplyQualitySet uses the same offsets, and the two places must stay in
    // step.
    Performance()->SetMaximumMaterialLOD(c.o.MaterialShaderLevel + 1);
    Resources()->GetViewPort()->SetRenderHint(c.o.MaterialShaderLevel + 2);
}

PString TextureNow(const KVROptions& o) {
    return o.TextureResolution == 2   ? N().APP_PROP_OPT_TEXTURE_QUALITY_LOW
           : o.TextureResolution == 1 ? N().APP_PROP_OPT_TEXTURE_QUALITY_MEDIUM
                                      : N().APP_PROP_OPT_TEXTURE_QUALITY_HIGH;
}

void SetTexture(Context& c, const PString& value) {
    // The stored number is how many texture levels are skipped, so it runs against the quality: 2
    // is low and 0 is high. An unknown name gives 0.
    uint32_t level = value == N().APP_PROP_OPT_TEXTURE_QUALITY_LOW      ? 2
                     : value == N().APP_PROP_OPT_TEXTURE_QUALITY_MEDIUM ? 1
                                                                        : 0;
    bool changed = c.o.TextureResolution != level;
    c.o.TextureResolution = level;
    // The texture manager is called only when the number of skipped levels really changes.
    if (changed)
        if (Pyx::TextureManager* textures = Textures()) textures->SetGlobalSkipLevels(level);
}

// The stored values are 1, 3 and 5. Any other number, such as 2 or 4, shows as high.
PString GeometryNow(const KVROptions& o) {
    return o.GeometryQuality == 1   ? N().APP_PROP_OPT_GEOMETRY_QUALITY_LOW
           : o.GeometryQuality == 3 ? N().APP_PROP_OPT_GEOMETRY_QUALITY_MEDIUM
                                    : N().APP_PROP_OPT_GEOMETRY_QUALITY_HIGH;
}

void SetGeometry(Context& c, const PString& value) {
    c.o.GeometryQuality = value == N().APP_PROP_OPT_GEOMETRY_QUALITY_LOW      ? 1
                          : value == N().APP_PROP_OPT_GEOMETRY_QUALITY_MEDIUM ? 3
                                                                              : 5;
    // Runs on each call, even when the chosen quality is the one already stored.
    Performance()->SetGeometryQuality(c.o.GeometryQuality);
}

Pyx::Array<PString> AntiAliasChoices() {
    Pyx::Array<PString> list;
    // Takes the first names of the full list, so a display with three modes offers disabled, two
    // and four samples.
    for (uint32_t i = 0; i < AntiAliasCount(); ++i) list.Add(AntiAliasNames()[i]);
    return list;
}

PString AntiAliasNow(const KVROptions& o) {
    // Answered first, because half of 8 is 4 and the list ends at position 3.
    if (o.MultiSample >= 8) return N().APP_PROP_OPT_ANTIALIAS_EIGHTX;
    // A setting beyond what this display offers shows its best mode.
    uint32_t count = AntiAliasCount();
    uint32_t index = o.MultiSample / 2;
    // With four samples stored, the position is 2. On a display with two modes that is too far, so
    // position 1, two samples, is shown. With no modes at all the position is used as it is.
    return AntiAliasNames()[count > 0 && index >= count ? count - 1 : index];
}

void SetAntiAlias(Context& c, const PString& value) {
    // Any name other than the first three is taken as eight samples.
    uint32_t samples = value == N().APP_PROP_OPT_ANTIALIAS_DISABLED ? 0
                       : value == N().APP_PROP_OPT_ANTIALIAS_TWOX   ? 2
                       : value == N().APP_PROP_OPT_ANTIALIAS_FOURX  ? 4
                                                                    : 8;
    bool changed = c.o.MultiSample != samples;
    c.o.MultiSample = samples;
    if (!changed) return;
    // A change takes effect at once only with the one switchable display type. With the others the
    // value is stored and a restart is requested.
    if (DisplayApiType() == kSwitchableApiType) Resources()->ChangeAntiAliasMode(samples);
    else RequestRestart();
}

PString AnisotropyNow(const KVROptions& o) {
    if (o.MaxAnisotropy > 8) return N().APP_PROP_OPT_ANISOTROPY_ONESIXX;
    // Needs its own line: half of 8 is 4, which is the position of the sixteenfold name.
    if (o.MaxAnisotropy == 8) return N().APP_PROP_OPT_ANISOTROPY_EIGHTX;
    // 1, 2 and 4 give positions 0, 1 and 2.
    return AnisotropyNames()[o.MaxAnisotropy / 2];
}

void SetAnisotropy(Context& c, const PString& value) {
    constexpr uint32_t values[] = {1, 2, 4, 8, 16};
    int index = IndexOf(AnisotropyNames(), value);
    // A name that is not in the list is taken as 16.
    uint32_t anisotropy = index >= 0 ? values[index] : 16;
    bool changed = c.o.MaxAnisotropy != anisotropy;
    c.o.MaxAnisotropy = anisotropy;
    if (changed) ApplyAnisotropy(anisotropy);
}

bool SnapshotNow(const KVROptions&) {
    // This value belongs to the open home and not to the settings. Without a home the answer is
    // what a new KVRHomeInfo holds.
    KVRHomeInfo info;
    if (KVRHome* home = CurrentHome()) home->GetHomeInfo(info);
    return info.spaceCycleCameraSnapshot;
}

void SetSnapshot(Context&, const PString& value) {
    std::optional<bool> on = ReadBool(value);
    KVRHome* home = CurrentHome();
    if (!on || !home) return;
    KVRHomeInfo info;
    // The whole record is read first, so that writing it back changes this one value and keeps the
    // others.
    home->GetHomeInfo(info);
    info.spaceCycleCameraSnapshot = *on;
    home->SetHomeInfo(info);
}

void SetInheritUnitSystem(Context& c, const PString& value) {
    std::optional<bool> on = ReadBool(value);
    if (!on) return;
    c.o.InheritUnitSystem = *on;
    KVRHome* home = CurrentHome();
    int32_t unit =
        *on && home ? home->GetMeasurementUnit() : KVRMeasureUnitsTranslator::GetInstance()->GetDefaultUnit();
    c.o.Units = unit;
    // The translator is set before the message goes out, since the message reads its unit from
    // there.
    SetTranslatorUnit(unit);
    SendUnitChanged();
}

PString ReflectionQualityNow(const KVROptions& o) {
    // The scale runs backwards, a higher least priority meaning lower quality: 10 shows as low, 7
    // as medium and 4 as high.
    return o.ReflectPlaneMinPriority >= 10  ? N().APP_PROP_OPT_REFLECTION_QUALITY_LOW
           : o.ReflectPlaneMinPriority >= 5 ? N().APP_PROP_OPT_REFLECTION_QUALITY_MEDIUM
                                            : N().APP_PROP_OPT_REFLECTION_QUALITY_HIGH;
}

// The reflection quality is shown, never set.
void KeepReflectionQuality(Context&, const PString&) {}

// ---- the table: one row per preference, in the order they are listed ----

const std::vector<Preference>& Preferences() {
    static const Names& n = N();
    // Built once on first use. A Bool row needs a field or a boolValue, and a row with neither set
    // nor field would ignore new values. Members must be named in the order the struct declares
    // them, as designated initialisers demand.
    static const std::vector<Preference> table = {
        {.id = n.APP_SRV_PROP_PREFS_USERS_HEIGHT, .kind = Kind::Number, .category = n.camera, .set = SetHeight},
        {.id = n.APP_SRV_PROP_PREFS_AUTOSAVE_HOME, .kind = Kind::Choice, .category = n.general,
         .choices = [] { return AutosaveNames(); }, .current = AutosaveNow, .set = SetAutosave},
        {.id = n.APP_SRV_PROP_PREFS_UNITS, .kind = Kind::Choice, .category = n.general,
         .choices = Fixed({&n.APP_PROP_OPT_MEASUREMENT_METRIC, &n.APP_PROP_OPT_MEASUREMENT_IMPERIAL}),
         .current = UnitsNow, .set = SetUnits},
        {.id = n.APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME, .kind = Kind::Choice, .category = n.general,
         .choices = Fixed({&n.APP_PROP_OPT_OFF, &n.APP_PROP_OPT_LOW, &n.APP_PROP_OPT_MEDIUM, &n.APP_PROP_OPT_HIGH}),
         .current = VolumeNow, .set = SetVolume},
        {.id = n.APP_SRV_PROP_PREFS_AUTOPLACE_DOORS_WINDOWS, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::AutoPlaceDoorsWindows, .drive = PlaceDoorsAndWindows, .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_BASEMENT_DEFAULT, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::BasementByDefault},
        {.id = n.APP_SRV_PROP_PREFS_AUTOCALCULATE_LIGHTING, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::AutoCalculateLightmaps,
         .drive = [](bool on) {
             // No driveWhen is given, so the world is told on each call, even when the value stays
             // the same.
             if (KVRWorldManager* world = CurrentWorld()) world->SetAutomaticLightmaps(on);
         }},
        {.id = n.APP_SRV_PROP_PREFS_BREATHING_CAMERA, .kind = Kind::Bool, .category = n.camera,
         .field = &KVROptions::BreathingCamera,
         .drive = [](bool on) {
             // The BreathingCamera setting drives the camera's head wave, while the HeadWave
             // setting in the next row drives its head bob.
             if (KVRCamera* camera = Camera()) camera->SetEnableHeadWave(on);
         }},
        {.id = n.APP_SRV_PROP_PREFS_HEADWAVE, .kind = Kind::Bool, .category = n.camera, .field = &KVROptions::HeadWave,
         .drive = [](bool on) {
             if (KVRCamera* camera = Camera()) camera->SetEnableHeadBob(on);
         }},
        {.id = n.APP_SRV_PROP_PREFS_ORTHO_PLAN_CAMERA, .kind = Kind::Bool, .category = n.camera,
         .field = &KVROptions::UseOrthoPlanCamera, .set = SetOrthoPlanCamera},
        {.id = n.APP_SRV_PROP_PREFS_INVERT_MOUSE, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::ReverseMouse},
        {.id = n.APP_SRV_PROP_PREFS_SCREEN_SIZE, .kind = Kind::Choice, .category = n.video, .listed = false,
         .choices = ScreenSizes, .current = ScreenSizeNow, .set = SetScreenSize},
        {.id = n.APP_SRV_PROP_PREFS_RENDERING_API, .kind = Kind::Choice, .category = n.video, .choices = RenderApis,
         .current = RenderApiNow, .set = SetRenderApi},
        {.id = n.APP_SRV_PROP_PREFS_IMAGE_SETTINGS, .kind = Kind::Choice, .category = n.video,
         .choices = Fixed({&n.APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE, &n.APP_PROP_OPT_QUALITY_MEDIUM,
                           &n.APP_PROP_OPT_QUALITY_HIGH_QUALITY, &n.APP_PROP_OPT_QUALITY_CUSTOM}),
         .current = QualityNow, .set = ApplyQualitySet},
        {.id = n.APP_SRV_PROP_PREFS_OPTIMIZE_FOR, .kind = Kind::Choice, .category = n.video,
         .choices = Fixed({&n.APP_PROP_OPT_OPTIMIZE_SPEED, &n.APP_PROP_OPT_OPTIMIZE_BALANCE,
                           &n.APP_PROP_OPT_OPTIMIZE_QUALITY, &n.APP_PROP_OPT_OPTIMIZE_DISABLE}),
         .current = OptimizeForNow, .set = SetOptimizeFor},
        {.id = n.APP_SRV_PROP_PREFS_SYNC_TO_VERTICAL_RETRACE, .kind = Kind::Bool, .category = n.video,
         .field = &KVROptions::VSync,
         .drive = [](bool on) {
             // Without a display the setting is only stored.
             if (Pyx::Display* display = Display()) display->SetVSync(on);
         },
         .driveWhen = Drive::OnChange},
        {.id = n.APP_PROP_OPT_DEGRADED_RENDERER, .kind = Kind::Bool, .category = n.video,
         .field = &KVROptions::DegradedRenderer, .drive = [](bool on) { Performance()->SetDegradedRenderer(on); },
         .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_ENABLE_REALTIME_REFLECTIONS, .kind = Kind::Bool, .category = n.video,
         .custom = true, .field = &KVROptions::ReflectPlaneEnabled,
         .drive = [](bool on) {
             // The manager is created when the option goes on and deleted when it goes off.
             // Driving only on a change keeps a repeated "true" from asking for a second one.
             if (on) Resources()->CreateReflectPlaneManager(true);
             else Resources()->DeleteReflectPlaneManager(false);
         },
         .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_ENABLE_CUBEMAP_REFLECTIONS, .kind = Kind::Bool, .category = n.video,
         .custom = true, .field = &KVROptions::ReflectCube,
         .drive = [](bool on) {
             // Follows the same rule as the reflecting planes above: one request to create or
             // delete for each real change.
             if (on) Resources()->CreateReflectCubeManager(true);
             else Resources()->DeleteReflectCubeManager(false);
         },
         .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_ENABLE_SHADOWMAP, .kind = Kind::Bool, .category = n.video, .custom = true,
         .field = &KVROptions::Shadowmap, .drive = [](bool on) { Resources()->SetShadowmapEnabled(on); },
         .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_SHADOWMAP_ANIMATED, .kind = Kind::Bool, .category = n.video, .custom = true,
         .field = &KVROptions::ShadowmapAnimated, .drive = [](bool on) { Resources()->SetShadowmapAnimated(on); },
         .offered = [](const KVROptions& o) { return o.Shadowmap; }},
        {.id = n.APP_SRV_PROP_PREFS_ENABLE_SSAO, .kind = Kind::Bool, .category = n.video, .custom = true,
         .field = &KVROptions::SSAO, .drive = EnableSSAO, .driveWhen = Drive::OnChange},
        {.id = n.APP_SRV_PROP_PREFS_ENABLE_BLOOM, .kind = Kind::Bool, .category = n.video, .custom = true,
         .field = &KVROptions::Bloom, .drive = [](bool on) { Resources()->SetBloomEnabled(on); }},
        {.id = n.APP_SRV_PROP_PREFS_MATERIAL_SHADERS, .kind = Kind::Choice, .category = n.video, .custom = true,
         .choices = Fixed({&n.APP_PROP_OPT_SHADER_NONE, &n.APP_PROP_OPT_SHADER_MEDIUM, &n.APP_PROP_OPT_SHADER_HIGH}),
         .current = ShaderNow, .set = SetShader},
        {.id = n.APP_SRV_PROP_PREFS_TEXTURE_QUALITY, .kind = Kind::Choice, .category = n.video, .custom = true,
         .choices = Fixed({&n.APP_PROP_OPT_TEXTURE_QUALITY_LOW, &n.APP_PROP_OPT_TEXTURE_QUALITY_MEDIUM,
                           &n.APP_PROP_OPT_TEXTURE_QUALITY_HIGH}),
         .current = TextureNow, .set = SetTexture},
        {.id = n.APP_SRV_PROP_PREFS_GEOMETRY_QUALITY, .kind = Kind::Choice, .category = n.video, .custom = true,
         .choices = Fixed({&n.APP_PROP_OPT_GEOMETRY_QUALITY_LOW, &n.APP_PROP_OPT_GEOMETRY_QUALITY_MEDIUM,
                           &n.APP_PROP_OPT_GEOMETRY_QUALITY_HIGH}),
         .current = GeometryNow, .set = SetGeometry},
        {.id = n.APP_SRV_PROP_PREFS_ANTIALIASING, .kind = Kind::Choice, .category = n.video, .custom = true,
         .choices = AntiAliasChoices, .current = AntiAliasNow, .set = SetAntiAlias,
         .offered = [](const KVROptions&) { return AntiAliasCount() > 1; }},
        {.id = n.APP_SRV_PROP_PREFS_MAX_ANISOTROPY, .kind = Kind::Choice, .category = n.video, .custom = true,
         .choices = [] { return AnisotropyNames(); }, .current = AnisotropyNow, .set = SetAnisotropy},
        {.id = n.APP_SRV_PROP_PREFS_USE_RADIOSITY, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::UseRadiosity},
        {.id = n.APP_SRV_PROP_PREFS_SPACE_CYCLE_CAMERA_SNAPSHOT, .kind = Kind::Bool, .category = n.general,
         .boolValue = SnapshotNow, .set = SetSnapshot},
        {.id = n.APP_SRV_PROP_PREFS_VIDEO_WEB_FORMAT, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::CaptureVideoInWebFormat},
        {.id = n.APP_SRV_PROP_PREFS_USE_DEFAULT_PRINTER, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::UseDefaultPrinter},
        {.id = n.APP_SRV_PROP_PREFS_COVERSCREEN_ON_MAXIMIZE, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::CoverScreen},
        {.id = n.APP_SRV_PROP_PREFS_INHERIT_UNIT_SYSTEM, .kind = Kind::Bool, .category = n.general,
         .field = &KVROptions::InheritUnitSystem, .set = SetInheritUnitSystem},
        {.id = n.APP_SRV_PROP_PREFS_REFLECTION_QUALITY, .kind = Kind::Choice, .category = n.video, .custom = true,
         .listed = false,
         .choices = Fixed({&n.APP_PROP_OPT_REFLECTION_QUALITY_LOW, &n.APP_PROP_OPT_REFLECTION_QUALITY_MEDIUM,
                           &n.APP_PROP_OPT_REFLECTION_QUALITY_HIGH}),
         .current = ReflectionQualityNow, .set = KeepReflectionQuality},
    };
    return table;
}

// Applies a value text to a preference: its own rule, or a bool field set and driven.
void Apply(const Preference& p, Context& c, const PString& value) {
    // A row's own function comes first, even if the row also names a field. The field then serves
    // only for reading the value, as with the orthographic plan camera.
    if (p.set) {
        p.set(c, value);
        return;
    }
    std::optional<bool> on = ReadBool(value);
    // Text that is no truth value changes nothing and drives nothing.
    if (!on || !p.field) return;
    // Must be worked out before the field is overwritten, or a change could no longer be seen.
    const bool changed = c.o.*p.field != *on;
    c.o.*p.field = *on;
    if (p.drive && (changed || p.driveWhen == Drive::EveryCall)) p.drive(*on);
}

// The three quality sets of the image settings, in the order of their names.
struct QualitySet {
    // The rows of kQualitySets fill these members by position, so a new member or another order
    // here means changing each row there.
    bool reflectPlane, reflectCube, shadowmap, ssao, bloom, shadowmapAnimated;
    uint32_t multiSample, maxAnisotropy, materialShaderLevel, textureResolution, geometryQuality;
};
// A row's position is the number stored in Performance. The second row, position 1, turns all
// effects on except animated shadows and sets 2 samples, anisotropy 1, shader level 1, one skipped
// texture level and geometry 3.
constexpr QualitySet kQualitySets[] = {
    {false, false, false, false, false, false, 0, 1, 0, 2, 1},
    {true, true, true, true, true, false, 2, 1, 1, 1, 3},
    {true, true, true, true, true, true, 4, 4, 2, 0, 5},
};

void ApplyQualitySet(Context& c, const PString& value) {
    KVROptions& o = c.o;
    // Kept because the decision further down whether to drive the renderer rests on this number,
    // which is about to be overwritten.
    const uint32_t performanceBefore = o.Performance;
    if (value == N().APP_PROP_OPT_QUALITY_CUSTOM) {
        // Only the number changes. The single settings stay as the last set left them, and from
        // then on GetService offers them for changing.
        o.Performance = 3;
    } else {
        const PString* names[] = {&N().APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE, &N().APP_PROP_OPT_QUALITY_MEDIUM,
                                  &N().APP_PROP_OPT_QUALITY_HIGH_QUALITY};
        int index = -1;
        for (int i = 0; i < 3; ++i)
            if (value == *names[i]) index = i;
        // Leaves before any setting has been touched.
        if (index < 0) return;
        const QualitySet& set = kQualitySets[index];
        // All fields of the set are written, including those the user had chosen under the custom
        // setting.
        o.Performance = static_cast<uint32_t>(index);
        o.ReflectPlaneEnabled = set.reflectPlane;
        o.ReflectCube = set.reflectCube;
        o.Shadowmap = set.shadowmap;
        o.SSAO = set.ssao;
        o.Bloom = set.bloom;
        o.ShadowmapAnimated = set.shadowmapAnimated;
        o.MultiSample = set.multiSample;
        o.MaxAnisotropy = set.maxAnisotropy;
        o.MaterialShaderLevel = set.materialShaderLevel;
        o.TextureResolution = set.textureResolution;
        o.GeometryQuality = set.geometryQuality;
    }
    // With the same set as before, the renderer is left alone.
    if (o.Performance == performanceBefore) return;
    // For other display types the new values are already in the settings, and a restart is
    // requested in place of the calls below.
    if (DisplayApiType() != kSwitchableApiType) {
        RequestRestart();
        return;
    }
    KVRRenderResources* r = Resources();
    if (o.ReflectPlaneEnabled) {
        // The setting may have been on before, so an existing manager is kept and not created
        // again. The cube reflections below are handled alike.
        if (!r->HasReflectPlaneManager()) r->CreateReflectPlaneManager(true);
    } else {
        r->DeleteReflectPlaneManager(false);
    }
    if (o.ReflectCube) {
        if (!r->HasReflectCubeManager()) r->CreateReflectCubeManager(true);
    } else {
        r->DeleteReflectCubeManager(false);
    }
    r->SetShadowmapEnabled(o.Shadowmap);
    // Goes through the helper, so that a renderer which refuses the effect has it switched off and
    // the user is told.
    EnableSSAO(o.SSAO);
    r->SetShadowmapAnimated(o.ShadowmapAnimated);
    // Uses the same offsets as SetShader: level 1 gives material detail 2 and, two lines on,
    // render hint 3.
    r->GetPerformanceManager()->SetMaximumMaterialLOD(o.MaterialShaderLevel + 1);
    r->GetPerformanceManager()->SetGeometryQuality(o.GeometryQuality);
    r->GetViewPort()->SetRenderHint(o.MaterialShaderLevel + 2);
    ApplyAnisotropy(o.MaxAnisotropy);
    if (Pyx::TextureManager* textures = Textures()) textures->SetGlobalSkipLevels(o.TextureResolution);
    r->ChangeAntiAliasMode(o.MultiSample);
    r->SetBloomEnabled(o.Bloom);
}

// The custom mark is part of the search, so callers choose which group to look in. They try the
// plain rows first and then the custom ones.
const Preference* Find(const PString& id, bool custom) {
    for (const Preference& p : Preferences())
        if (p.custom == custom && p.id == id) return &p;
    return nullptr;
}

KVRServiceRef Build(const Preference& p, const KVROptions& o) {
    const PString& providerClass = KVROptionsProvider::ProviderClass();
    // An empty reference means that the service is not offered now: animated shadows while shadows
    // are off, or anti-aliasing when the display has fewer than two modes.
    if (p.offered && !p.offered(o)) return {};
    KVRServiceRef service;
    switch (p.kind) {
        case Kind::Bool: {
            // A value kept outside the settings is asked for through boolValue. Otherwise the
            // field is read, so a Bool row without boolValue must name one.
            bool value = p.boolValue ? p.boolValue(o) : o.*p.field;
            service.Attach(new KVRBoolPropertyService(p.id, p.id, p.id, value, providerClass, true, false, p.category));
            break;
        }
        case Kind::Number:
            // Reads the eye height and its range directly, not through the row. A second
            // preference of this kind would need its own value and limits here.
            service.Attach(new KVRNumericPropertyService(p.id, p.id, p.id, o.HeadHeight, kHeightMin, kHeightMax,
                                                         kHeightStep, 0, providerClass, true, false, p.category));
            break;
        case Kind::Choice:
            // The current name and the choices are fetched anew for each service, so they follow
            // the display and the settings of the moment.
            service.Attach(new KVROptionsPropertyService(p.id, p.id, p.id, p.current(o), p.choices(), providerClass,
                                                         true, false, p.category));
            break;
    }
    return service;
}

}  // namespace

const PString& KVROptionsProvider::ProviderClass() {
    // This text is the provider's key in the services it builds and in its change messages.
    static const PString name(u"OptionsServiceProvider");
    return name;
}

void KVROptionsProvider::EnumerateServiceIDList(Pyx::Array<PString>& ids, const PString& serviceType) {
    // Other service types get no ids, and the list is left as it came.
    if (serviceType != KVRPropertyService::PROPERTY_SERVICE_TYPE) return;
    const bool coverScreen = EngineOption(u"CoverScreen");
    for (const Preference& p : Preferences()) {
        // Tested before the listed mark, because the row of the screen size is marked as not
        // listed. Its id is added only while the engine's CoverScreen option is off.
        if (p.id == N().APP_SRV_PROP_PREFS_SCREEN_SIZE) {
            if (!coverScreen) ids.Add(p.id);
        } else if (p.listed) {
            // Custom picture settings are listed whatever Performance holds, so a caller must
            // expect GetService to return an empty reference for a listed id.
            ids.Add(p.id);
        }
    }
}

KVRServiceRef KVROptionsProvider::GetService(const PString&, const PString& serviceId) {
    KVRConfig* config = Config();
    if (!config) return {};
    const KVROptions& o = config->GetOptions();
    const Preference* p = Find(serviceId, false);
    // The custom picture settings can be had only while the image settings stand on custom, which
    // is 3.
    if (!p && o.Performance == 3) p = Find(serviceId, true);
    return p ? Build(*p, o) : KVRServiceRef();
}

bool KVROptionsProvider::ValidateServiceValue(const PString&, const PString&, const PString& serviceId,
                                              const PString& value, PString&) {
    const Names& n = N();
    // Uses the same reader as SetHeight, so a text accepted here is also accepted when it is set.
    // The screen size and the autosave names share their lists with their setters in the same way.
    if (serviceId == n.APP_SRV_PROP_PREFS_USERS_HEIGHT) return ReadHeight(value).has_value();
    if (serviceId == n.APP_SRV_PROP_PREFS_AUTOSAVE_HOME) return IndexOf(AutosaveNames(), value) >= 0;
    if (serviceId == n.APP_SRV_PROP_PREFS_SCREEN_SIZE) return IndexOf(ScreenSizes(), value) >= 0;
    const Preference* p = Find(serviceId, false);
    // The custom rows are searched without regard to Performance, as SetServiceValue does.
    if (!p) p = Find(serviceId, true);
    if (p && p->kind == Kind::Bool) return ReadBool(value).has_value();
    // The remaining choices and unknown ids are not checked. Several setters turn an unknown name
    // into a default, such as 16 for the anisotropy.
    return true;
}

bool KVROptionsProvider::SetServiceValue(const PString&, const PString&, const PString& serviceId,
                                         const PString& value) {
    KVRConfig* config = Config();
    // Missing settings are the one case in which this function returns false.
    if (!config) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"SetServiceValue - there are no settings to change");
        return false;
    }
    // Must be a copy taken before anything is applied, and it must outlive the context, which only
    // refers to it.
    const KVROptions before = config->CopyOptions();
    Context context{config->GetOptions(), before};
    const Preference* p = Find(serviceId, false);
    // Unlike GetService, this reaches the custom rows at any Performance, so such a setting can be
    // written while it is not offered.
    if (!p) p = Find(serviceId, true);
    // An unknown id or a refused text changes no setting, yet the steps below still run and the
    // result is true. A caller that wants to know beforehand asks ValidateServiceValue.
    if (p) Apply(*p, context, value);

    // Saving follows the change, so the stored settings already hold the new value when the
    // deferred message is handled.
    config->SaveOptions();
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    KVRServicesChanged payload(ProviderClass(), KVRPropertyService::PROPERTY_SERVICE_TYPE);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, nullptr, nullptr);
    return true;
}

// The group creates its one provider here and owns it for its whole life.
KVROptionsProviderGroup::KVROptionsProviderGroup() : provider_(new KVROptionsProvider) {}

// The provider ends with the group, so a pointer to it must not be used after that.
KVROptionsProviderGroup::~KVROptionsProviderGroup() { delete provider_; }
