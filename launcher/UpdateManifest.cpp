/*
 * Loads an XML document and answers questions about it by walking the tree afresh on each call; no
 * result is cached. Parse must come first, since until it succeeds the readers give empty results.
 * The group readers go through Group, which checks the load and the root tag, and then read
 * attributes with the small helpers at the top. The two patch searches share one pattern: start
 * from an empty best entry and replace it only by a strictly greater version text.
 */
#include "launcher/UpdateManifest.h"

#include <tinyxml2.h>

#include <vector>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::launcher {

namespace {

// Accepts a null element, so a reader can pass on Group's result without a test of its own.
std::u16string Attr(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? Pyx::Utf8ToUtf16(value) : std::u16string();
}

// Unlike Attr, this needs a non-null element; its callers have one in hand already.
uint32_t AttrCrc(const tinyxml2::XMLElement* element) {
    const char* value = element->Attribute("crc32");
    return value ? ParseCrc32Text(value) : 0;
}

// The text is only lower-cased; neither its length nor its digits are checked here.
std::string AttrSha256(const tinyxml2::XMLElement* element) {
    const char* value = element->Attribute("sha256");
    return Pyx::AsciiLower(value ? value : "");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseCrc32Text(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // 64 bits leave room for one more digit: value is at most 0xFFFFFFFF before each step, so
    // value * 16 + 15 cannot overflow before the range test.
    uint64_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Too long a number saturates, as the runtime's conversion does.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool MayRun(const PatchInfo& entry) {
    const std::u16string& name = entry.name;
    // Too short to end in "exe", and size() - 3 below would wrap.
    if (name.size() < 3) return true;
    return !Pyx::EqualNoCase(std::u16string_view(name).substr(name.size() - 3), u"exe") || entry.crc32 != 0;
}

UpdateManifest::UpdateManifest() : doc_(std::make_unique<tinyxml2::XMLDocument>()) {}
// The destructor and moves are defined here because the header only declares XMLDocument, and
// unique_ptr needs the complete type to delete it.
UpdateManifest::~UpdateManifest() = default;
UpdateManifest::UpdateManifest(UpdateManifest&&) noexcept = default;
UpdateManifest& UpdateManifest::operator=(UpdateManifest&&) noexcept = default;

bool UpdateManifest::Parse(std::string_view bytes) {
    // A fresh document replaces the old tree even when the new bytes fail to load, so element
    // pointers from before this call are dead afterwards.
    doc_ = std::make_unique<tinyxml2::XMLDocument>();
    loaded_ = doc_->Parse(bytes.data(), bytes.size()) == tinyxml2::XML_SUCCESS;
    return loaded_;
}

std::u16string UpdateManifest::RootName() const {
    const tinyxml2::XMLElement* root = loaded_ ? doc_->FirstChildElement() : nullptr;
    return root ? Pyx::Utf8ToUtf16(root->Name()) : std::u16string();
}

// The element belongs to doc_. Null means nothing loaded, another root tag or no such child, and
// callers treat all three alike.
const tinyxml2::XMLElement* UpdateManifest::Group(const char* name) const {
    if (!loaded_) return nullptr;
    const tinyxml2::XMLElement* root = doc_->FirstChildElement();
    if (!root || std::string_view(root->Name()) != "KVRLauncher") return nullptr;
    return root->FirstChildElement(name);
}

std::u16string UpdateManifest::PageUrl() const { return Attr(Group("Page"), "url"); }
std::u16string UpdateManifest::ConfigUrl() const { return Attr(Group("Config"), "url"); }

PatchInfo UpdateManifest::FindLauncherPatch(std::u16string_view launcherVersion) const {
    PatchInfo best;
    const tinyxml2::XMLElement* group = Group("KVRLauncherPatch");
    for (auto* e = group ? group->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        // The empty braces are url, which launcher entries do not fill.
        PatchInfo entry{Attr(e, "name"), Attr(e, "version"), Attr(e, "oldversion"), {}, AttrCrc(e), AttrSha256(e)};
        bool qualifies = (entry.oldversion.empty() && entry.version > launcherVersion) ||
                         entry.oldversion == launcherVersion;
        // Of equal versions the first stays, and an entry with an empty version never wins, since
        // best starts empty too.
        if (qualifies && entry.version > best.version) best = std::move(entry);
    }
    return best;
}

unsigned UpdateManifest::CountMainPatches(std::u16string_view mainVersion) const {
    unsigned count = 0;
    const tinyxml2::XMLElement* group = Group("KVRPatch");
    for (auto* e = group ? group->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
        if (Attr(e, "oldversion") == mainVersion) ++count;
    return count;
}

PatchInfo UpdateManifest::FindMainPatch(std::u16string_view mainVersion,
                                        const std::function<std::u16string(std::u16string_view)>& resolveUrl) const {
    PatchInfo best;
    const tinyxml2::XMLElement* group = Group("KVRPatch");
    for (auto* e = group ? group->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        std::u16string version = Attr(e, "version");
        // Tested before the url is read, so resolveUrl runs only for an entry that becomes the
        // best so far. It may still run several times: versions 5.1, 5.3, 5.2 with urls resolve
        // the first two.
        if (Attr(e, "oldversion") != mainVersion || !(version > best.version)) continue;
        std::u16string url = Attr(e, "url");
        if (!url.empty() && resolveUrl) url = resolveUrl(url);
        best = PatchInfo{Attr(e, "name"), std::move(version), std::u16string(mainVersion), std::move(url), AttrCrc(e),
                         AttrSha256(e)};
    }
    return best;
}

PatchInfo UpdateManifest::FindRunOnceProgram() const {
    const tinyxml2::XMLElement* group = Group("KVRArbitraryExe");
    const tinyxml2::XMLElement* entry = group ? group->FirstChildElement() : nullptr;
    if (!entry) return {};
    PatchInfo info;
    info.name = Attr(entry, "name");
    info.crc32 = AttrCrc(entry);
    info.sha256 = AttrSha256(entry);
    return info;
}

FtpParameters UpdateManifest::ReadFtpParameters() const {
    FtpParameters ftp;
    const tinyxml2::XMLElement* group = Group("KVRFtpParameters");
    const tinyxml2::XMLElement* entry = group ? group->FirstChildElement() : nullptr;
    if (!entry) return ftp;
    ftp.server = Attr(entry, "servername");
    ftp.user = Attr(entry, "username");
    ftp.password = Attr(entry, "password");
    std::u16string disabled = Attr(entry, "disabled");
    // An empty attribute counts as not given and leaves -1; "yes" or "TRUE" gives 0.
    if (!disabled.empty()) ftp.disabled = disabled == u"true" ? 1 : 0;
    return ftp;
}

std::u16string UpdateManifest::ClearDBToken() const { return Attr(Group("KVRClearDB"), "clearDB"); }

}  // namespace velmora::launcher
