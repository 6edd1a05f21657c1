/*
 * Turns the render settings into one line of engine options and feeds it back into the same
 * Options object. Values pass through a RenderSettings record in a fixed order: built-in defaults,
 * config.txt, a swap of render interfaces after a failed start, then overrides from the options.
 * Safe mode skips all but the defaults. The failed start is recognised from KVRLog.txt, and that
 * answer is kept until ForgetStartupCrash drops it.
 */
#include "KVR/startup/KVRRenderOptions.h"

#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/ConfigFile.h"
#include "platform/FileLock.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"

using Pyx::ConfigData;
using Pyx::PString;
using Pyx::PStringCache;

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRRenderOptions");
    return client;
}

constexpr const char16_t* kDefaultRenderApi = u"DirectX9,OpenGL";
constexpr uint32_t kRenderApiFailureCaption = 171;

// The initial values here are the complete result in safe mode, and elsewhere the starting point
// that config.txt and the options write over.
struct RenderSettings {
    std::u16string renderApi = kDefaultRenderApi;
    int32_t width = 1024, height = 768;
    bool showRenderApi = false, showFps = false;
    uint32_t multiSample = 0, maxAnisotropy = 1, textureResolution = 0;
    bool vsync = false;
    bool reflectPlaneEnabled = false;
    uint32_t reflectPlaneRenderSize = 256, reflectPlaneMinPriority = 10;
    bool reflectPlaneFilter = true;
    bool reflectCube = true, shadowmap = true, shadowmapAnimated = true, ssao = true, bloom = true;
};

// A list of the known render interfaces, each at most once.
bool IsKnownRenderApi(std::u16string_view text) {
    if (text.empty()) return false;
    std::vector<std::u16string_view> seen;
    while (true) {
        std::size_t comma = text.find(u',');
        std::u16string_view name = text.substr(0, comma);
        if (name != u"DirectX9" && name != u"OpenGL") return false;
        for (std::u16string_view earlier : seen)
            if (earlier == name) return false;
        seen.push_back(name);
        if (comma == std::u16string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// Refuses the list as a whole: one unknown name discards the good ones too, and the default order
// is used after a warning that says where the text came from.
std::u16string CheckedRenderApi(std::u16string_view text, const char16_t* from) {
    if (IsKnownRenderApi(text)) return std::u16string(text);
    Log()->OutputString(Pyx::LogClient::LevelWarning, u"%s names no known render interfaces; \"%s\" is used", from,
                        kDefaultRenderApi);
    return kDefaultRenderApi;
}

const ConfigData& Child(const ConfigData& node, const char16_t* name) { return node(PString(name)); }

// The render settings read by key (ReflectPlane's inside that section) and, with
// "OverrideConfig", by engine option (null: no override).
struct Setting {
    const char16_t* key;
    const char16_t* section;
    const char16_t* option;
    // A pointer to member lets a single table drive both the file pass and the option pass;
    // std::visit picks the bool or the uint32_t reading.
    std::variant<bool RenderSettings::*, uint32_t RenderSettings::*> field;
};
using R = RenderSettings;
// A new setting needs a field in RenderSettings, a row here and a piece in OptionLine, which does
// not use this table.
const Setting kSettings[] = {
    {u"ShowRenderAPI", nullptr, u"showrenderAPI", &R::showRenderApi},
    {u"ShowFPS", nullptr, u"showFPS", &R::showFps},
    {u"MultiSample", nullptr, u"multiSample", &R::multiSample},
    {u"MaxAnisotropy", nullptr, u"maxAnisotropy", &R::maxAnisotropy},
    {u"TextureResolution", nullptr, u"GlobalTextureResolution", &R::textureResolution},
    {u"VSync", nullptr, u"vsync", &R::vsync},
    {u"Enabled", u"ReflectPlane", u"ReflectPlaneEnabled", &R::reflectPlaneEnabled},
    {u"RenderSize", u"ReflectPlane", u"ReflectPlaneRenderSize", &R::reflectPlaneRenderSize},
    {u"MinPriority", u"ReflectPlane", u"ReflectPlaneMinPriority", &R::reflectPlaneMinPriority},
    {u"Filter", u"ReflectPlane", u"ReflectPlaneFilter", &R::reflectPlaneFilter},
    {u"ReflectCube", nullptr, nullptr, &R::reflectCube},
    {u"Shadowmap", nullptr, u"ShadowmapEnabled", &R::shadowmap},
    {u"ShadowmapAnimated", nullptr, u"ShadowmapAnimated", &R::shadowmapAnimated},
    {u"SSAO", nullptr, u"SSAOEnabled", &R::ssao},
    {u"Bloom", nullptr, u"BloomEnabled", &R::bloom},
};

void ReadSettings(const ConfigData& render, RenderSettings& s) {
    const ConfigData& size = Child(render, u"WindowSize");
    // Anything but an array of exactly two integers leaves both width and height as they were, so
    // one is never changed without the other.
    if (size.GetKind() == ConfigData::KindIntArray && size.GetArrayCount() == 2) {
        s.width = size.GetIntArray()[0];
        s.height = size.GetIntArray()[1];
    }
    for (const Setting& setting : kSettings) {
        const ConfigData& node = Child(setting.section ? Child(render, setting.section) : render, setting.key);
        std::visit([&](auto field) { node >> s.*field; }, setting.field);
    }
}

// Runs after ReadSettings, because each current value is passed as the fallback for its option.
// The interface list is handled apart from the table since it must be checked first.
void ReadOverrides(const Pyx::Options& options, RenderSettings& s) {
    std::u16string api;
    if (options.Get(u"Render", api, s.renderApi)) s.renderApi = CheckedRenderApi(api, u"The option Render");
    for (const Setting& setting : kSettings)
        if (setting.option) std::visit([&](auto field) { options.Get(setting.option, s.*field, s.*field); }, setting.field);
}

const char16_t* TrueFalse(bool on) { return on ? u"true" : u"false"; }

// Each piece ends in a space so that the next can be appended directly. Most flags are written as
// true or false, but vsync as 1 or 0: the defaults give "-vsync=0 -multisample=0 -maxAnisotropy=1
// -GlobalTextureResolution=0 ".
std::u16string OptionLine(const RenderSettings& s) {
    std::u16string line;
    line += Pyx::StrFormatW(u"-render=%s -width=%d -height=%d -showrenderAPI=%s -showFPS=%s -windowed ",
                            s.renderApi.c_str(), s.width, s.height, TrueFalse(s.showRenderApi), TrueFalse(s.showFps));
    line += Pyx::StrFormatW(u"-vsync=%u -multisample=%u -maxAnisotropy=%u -GlobalTextureResolution=%u ",
                            s.vsync ? 1u : 0u, s.multiSample, s.maxAnisotropy, s.textureResolution);
    line += Pyx::StrFormatW(u"-ReflectPlaneEnabled=%s -ReflectPlaneRenderSize=%u -ReflectPlaneMinPriority=%u "
                            u"-ReflectPlaneFilter=%s ",
                            TrueFalse(s.reflectPlaneEnabled), s.reflectPlaneRenderSize, s.reflectPlaneMinPriority,
                            TrueFalse(s.reflectPlaneFilter));
    line += Pyx::StrFormatW(u"-ReflectCubeEnabled=%s ", TrueFalse(s.reflectCube));
    line += Pyx::StrFormatW(u"-ShadowmapEnabled=%s ", TrueFalse(s.shadowmap));
    line += Pyx::StrFormatW(u"-ShadowmapAnimated=%s ", TrueFalse(s.shadowmapAnimated));
    line += Pyx::StrFormatW(u"-SSAOEnabled=%s ", TrueFalse(s.ssao));
    line += Pyx::StrFormatW(u"-BloomEnabled=%s ", TrueFalse(s.bloom));
    return line;
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text) c = Pyx::AsciiUpper(c);
    return text;
}

// Answers true when the log shows a critical shutdown followed by an exception line that does not
// mention the application folder. "Init complete" met before that exception line means start-up
// succeeded, so the answer is false. A missing folder, file or exception line also gives false.
bool ReadLogForCrash() {
    const std::u16string folder = Upper(std::u16string(KVRTask::GetApplicationFolderPath().View()));
    const PString& logFolder = KVRTask::GetFolder(FolderLog);
    if (logFolder.IsNull()) return false;
    // The file name is appended with no separator, so the folder text has to end in one.
    std::ifstream log(velmora::platform::OsPath(std::u16string(logFolder.View()) + u"KVRLog.txt"), std::ios::binary);
    if (!log) return false;
    bool criticalSeen = false;
    std::string line;
    while (std::getline(log, line)) {
        if (line.find("KVRTask - Init complete") != std::string::npos) return false;
        if (!criticalSeen) {
            criticalSeen = line.find("Critical Shutdown ...") != std::string::npos;
            continue;
        }
        // Only the first exception line after the shutdown line decides; later ones are not read.
        if (line.find("Exception @") == std::string::npos) continue;
        // A line that cannot be converted cannot clear the fault, nor can an empty folder
        // (it would be found in any line).
        PString text;
        if (!KVRAssignAnsiText(text, line.c_str(), -1) || folder.empty()) return true;
        // Both sides are put in upper case, so a path that differs only in the case of its ASCII
        // letters still matches.
        return Upper(std::u16string(text.View())).find(folder) == std::u16string::npos;
    }
    return false;
}

// An empty optional means the log has not been examined yet, which differs from a kept false.
std::optional<bool>& KeptCrash() {
    static std::optional<bool> kept;
    return kept;
}

}  // namespace

// Null text counts as success and gives an empty string. The result is false only when the string
// cache returns no node, and target has been replaced even then.
bool KVRAssignAnsiText(PString& target, const char* text, int length) {
    if (!text) {
        target = PString(u"");
        return true;
    }
    PStringCache::Node* node = PString::Cache()->CreateANSI(text, length);
    target = PString::Adopt(node);
    return node != nullptr;
}

bool KVRRenderOptions::CheckStartupCrash() {
    std::optional<bool>& kept = KeptCrash();
    if (!kept) kept = ReadLogForCrash();
    return *kept;
}

void KVRRenderOptions::ForgetStartupCrash() { KeptCrash().reset(); }

// Sets built only when the line is usable, so a caller can tell failure from a result. It fails if
// there is no user configuration folder, or if config.txt cannot be parsed or does not hold
// exactly one ApplicationConfig.
std::u16string KVRRenderOptions::BuildLine(const Pyx::Options& options, bool& built) {
    built = false;
    RenderSettings s;
    bool safeMode = false;
    options.Get(u"safeMode", safeMode, false);
    if (!safeMode) {
        const PString& folder = KVRTask::GetFolder(FolderUserConfig);
        if (folder.IsNull()) return {};
        const std::u16string path = std::u16string(folder.View()) + u"config.txt";
        // The launcher and the settings save change the same file: one update at a time.
        auto updateLock = velmora::platform::FileLock::Acquire(
            velmora::platform::ConfigLockFile(velmora::platform::OsPath(path)), velmora::platform::FileLock::Mode::Exclusive);
        // Failing to get the lock is logged but does not stop the start. When obtained, it is held
        // to the end of this block, so reading, changing and saving form one update.
        if (!updateLock)
            Log()->OutputString(Pyx::LogClient::LevelError, u"config.txt cannot be locked; the render settings are read unlocked");
        Pyx::ConfigParser parser;
        const PString application(u"ApplicationConfig");
        if (parser.Parse(path.c_str()) != 0 || !parser.GetConfig() || parser.GetConfig()->Count(application) != 1) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"The render settings cannot be read from config.txt");
            return {};
        }
        ConfigData& root = *parser.GetConfig();
        const ConfigData& render = Child(root(application), u"RenderConfig");
        PString api;
        Child(render, u"RenderAPI") >> api;
        // A missing entry keeps the default order silently; an invalid one is replaced with a
        // warning.
        if (!api.IsNull()) s.renderApi = CheckedRenderApi(api.View(), u"RenderAPI of config.txt");
        ReadSettings(render, s);

        if (CheckStartupCrash()) {
            // "DirectX9,OpenGL" becomes "OpenGL,DirectX9" and the reverse, so the interface that
            // was tried first moves to second place. A single name also becomes "OpenGL,DirectX9".
            s.renderApi = s.renderApi == u"OpenGL,DirectX9" ? u"DirectX9,OpenGL" : u"OpenGL,DirectX9";
            velmora::platform::MessageBox(u"RENDERAPIFAILUREMESSAGE", KVRTask::GetString(kRenderApiFailureCaption).View(),
                                          velmora::platform::MB_TASKMODAL | velmora::platform::MB_ICONINFORMATION);
        }
        // Written on every pass, swapped or not, so a list replaced by CheckedRenderApi is
        // corrected in the file too.
        root.Replace(application, 0).Replace(PString(u"RenderConfig"), 0).Replace(PString(u"RenderAPI"), 0)
            << PString(std::u16string_view(s.renderApi));
        if (!parser.Save(path.c_str(), false, 0, 1))
            Log()->OutputString(Pyx::LogClient::LevelError, u"The render interface order could not be saved");

        // Comes after the save so that overrides last for this run only and never reach
        // config.txt. A Render option can therefore also outrank the swapped order.
        if (options.Get(u"OverrideConfig")) ReadOverrides(options, s);
    }
    built = true;
    return OptionLine(s);
}

// When no line was built, the options stay untouched.
void KVRRenderOptions::Build(Pyx::Options& options) {
    bool built = false;
    std::u16string line = BuildLine(options, built);
    if (built) options.ProcessRaw(line);
}
