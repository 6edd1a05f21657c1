// KVRTask's link files: the hand-over copy of a link file named on the command
// line, the reading of a link file into the link tree for the user interface,
// and the share-code tests (the codes themselves are in KVRShareCode.h).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRFileExists.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/FileOps.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Pyx::PString;

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}

constexpr std::u16string_view kSwitch = u"-KVRLinkFile";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Where the switch stands as a whole word outside quotes, or npos: a path that
// merely contains the text is no switch.
std::size_t FindSwitch(std::u16string_view line) {
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (at > 0 && !IsBlank(line[at - 1])) || line.substr(at, kSwitch.size()) != kSwitch) continue;
        const std::size_t end = at + kSwitch.size();
        if (end == line.size() || IsBlank(line[end]) || line[end] == u'"') return at;
    }
    return std::u16string_view::npos;
}

PString Text(std::u16string_view text) { return PString(text.data(), static_cast<uint32_t>(text.size())); }

// A node's value as text; a missing node or one without a text form gives "".
PString TextOf(const Pyx::ConfigData& node) {
    PString text = node.ToText();
    return text.IsNull() ? PString(u"") : text;
}

void SendInvalidLinkNotification() {
    if (KVRCore* core = GetCore()) core->SendErrorNotification(PString(u"APP_ERROR_KVRLINK_INVALID_FILE"), 10.0f);
}

std::atomic<uint32_t> g_claims{0};

}  // namespace

bool KVRTask::CheckCommandLineForKVRLink(const PString& commandLine) {
    const std::u16string_view line = commandLine.View();
    const std::size_t at = FindSwitch(line);
    if (at == std::u16string_view::npos) return false;
    const std::u16string fromSwitch(line.substr(at));
    Log()->OutputString(1, u"KVRTask: Processing KVRLink, file path: %s", fromSwitch.c_str());
    // The path is the quoted text after the switch, up to its closing quote.
    std::u16string path;
    const std::size_t open = line.find(u'"', at + kSwitch.size());
    if (open != std::u16string_view::npos) {
        const std::size_t close = line.find(u'"', open + 1);
        path = std::u16string(line.substr(open + 1, close == std::u16string_view::npos ? close : close - open - 1));
    }
    Log()->OutputString(1, u"KVRTask: Processing KVRLink, kvrLinkFilePath: %s", path.c_str());
    const PString& userFolder = GetFolder(FolderUser);
    const std::u16string target = std::u16string(userFolder.View()) + u"TempKVRLink.kvrlink";
    velmora::platform::Status copied = path.empty() || userFolder.IsNull()
                                           ? velmora::platform::Status::Error(ENOENT, "no link file named")
                                           : velmora::platform::CopyFile(velmora::platform::OsPath(path),
                                                                         velmora::platform::OsPath(target), false);
    if (copied.ok()) return true;
    Log()->OutputString(1, u"KVRTask: Failed to copy temporary KVRLink file %s to %s", path.c_str(), target.c_str());
    velmora::platform::MessageBox(u"Failed to copy temporary KVRLink file", u"KVRLink", velmora::platform::MB_OK);
    return false;
}

void KVRTask::OpenKVRLinkFile(const PString& path, bool deleteAfterwards) {
    if (path.IsNull() || !KVRFileExists(path.Text())) {
        SendInvalidLinkNotification();
        return;
    }
    // A file to be deleted afterwards is first claimed under a name of this
    // reader's own: a second reader finds it gone and leaves it, and a copy
    // that arrives meanwhile waits under the hand-over name for the next tick.
    std::u16string file(path.View());
    if (deleteAfterwards) {
        const std::u16string claimed = file + u"." + Pyx::Utf8ToUtf16(std::to_string(::getpid())) + u"." +
                                       Pyx::Utf8ToUtf16(std::to_string(++g_claims)) + u".claimed";
        if (Pyx::FileSystem::Get().Rename(Pyx::OsPath(file), Pyx::OsPath(claimed)) == 0) {
            file = claimed;
        } else if (errno == ENOENT) {
            return;  // another reader has it
        } else {
            Log()->OutputString(2, u"KVRTask: cannot claim the KVRLink file %s; reading it in place", file.c_str());
        }
    }

    bool invalid = false;
    Pyx::ConfigParser parser;
    if (parser.Parse(file.c_str()) != Pyx::ConfigParser::RES_OK || !parser.GetConfig()) {
        invalid = true;
    } else {
        const Pyx::ConfigData& root = *parser.GetConfig();
        Pyx::ConfigData link(PString(u"KVRLink"));
        const Pyx::ConfigData& section = root(PString(u"KVRLink"));
        if (section) {
            const PString type = TextOf(section(PString(u"LinkType")));
            if (type.EqualsIgnoreCase(u"HomeShare"))
                link.New(PString(u"HomeShareCode")) << TextOf(section(PString(u"HomeShareData"))(PString(u"HomeCode")));
            else if (type.EqualsIgnoreCase(u"ProductShare"))
                link.New(PString(u"ProductShareCode")) << TextOf(section(PString(u"ProductShareData"))(PString(u"Code")));
        } else {
            // A file without the section may state the codes at its root; only
            // these known keys are taken from it.
            for (const char16_t* key : {u"HomeShareCode", u"ProductShareCode"})
                if (const Pyx::ConfigData& value = root(PString(key))) link.New(PString(key)) << TextOf(value);
        }

        const Pyx::ConfigData& linkView = link;  // lookups that never add a node
        const PString home = TextOf(linkView(PString(u"HomeShareCode")));
        if (home.Length() != 0 && !IsHomeShareCode(home)) {
            // A malformed home code is not handed on: nothing would be found under it.
            link.Remove(PString(u"HomeShareCode"), 0);
            invalid = true;
        }
        const PString product = TextOf(linkView(PString(u"ProductShareCode")));
        if (product.Length() != 0) {
            const std::u16string normalised = KVRShareCode::Normalise(product.View());
            const char16_t kind = normalised.empty() ? u'\0' : normalised[0];
            int32_t number = 0;
            const bool decoded = (kind == u'M' && GetMaterialProductCode(product, number)) ||
                                 (kind == u'C' && GetComponentProductCode(product, number));
            if (decoded) {
                link.New(PString(u"ProductShareAssetClass")) << PString(kind == u'M' ? u"M" : u"C");
                link.New(PString(u"ProductShareAssetID")) << static_cast<int>(number);
            } else {
                invalid = true;
            }
        }
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        KVRAppMsgKVRLinkOpened message(link);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleDeferred, &info, nullptr, nullptr);
    }

    if (deleteAfterwards) {
        ::chmod(Pyx::OsPath(file).c_str(), S_IRUSR | S_IWUSR);
        if (!Pyx::File::Unlink(file.c_str())) {
            Log()->OutputString(1, u"KVRTask: cannot delete the KVRLink file %s; no more link files are taken",
                                file.c_str());
            linkPollingStopped = true;
        }
    }
    if (invalid) SendInvalidLinkNotification();
}

bool KVRTask::IsHomeShareCode(const PString& code) { return KVRShareCode::IsHomeCode(code.View()); }

bool KVRTask::GetComponentProductCode(const PString& code, int32_t& number) {
    const std::u16string text = KVRShareCode::Normalise(code.View());
    if (text.empty() || text[0] != u'C') return false;
    return GetProductCode(Text(std::u16string_view(text).substr(1)), number);
}

bool KVRTask::GetMaterialProductCode(const PString& code, int32_t& number) {
    const std::u16string text = KVRShareCode::Normalise(code.View());
    if (text.empty() || text[0] != u'M') return false;
    return GetProductCode(Text(std::u16string_view(text).substr(1)), number);
}

bool KVRTask::GetProductCode(const PString& twelve, int32_t& number) {
    return KVRShareCode::DecodeProduct(twelve.View(), number);
}
