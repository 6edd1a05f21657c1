// The update manifest: the XML document on the update server that names the
// launcher patch, the run-once program and the main-program patches for the
// installed version, the start-page and update addresses, the crash-upload
// parameters and the database-reset token.
//
// Parse loads the document (TinyXML-2, its default encoding); a document that
// does not load, or whose first element is not "KVRLauncher", yields the empty
// result from every reader. Of several elements of one name under the root only
// the first counts; entries are the child elements (any tag) of their group.
// Attribute values are UTF-8 and come back as UTF-16; a missing attribute is
// empty text. Version texts compare as text (ordinal UTF-16 code units), so
// "5.0.0.10" sorts before "5.0.0.9".
//
// "crc32" is hexadecimal (an optional leading 0x), read up to the first
// character that is not a hexadecimal digit; empty text gives 0 (no check).
// An executable entry (a name ending in "exe") without a checksum must not be
// run: MayRun says so.
//
// "sha256" is the SHA-256 of the file (64 hex digits, kept in lower case):
// with an update key, it binds each entry of the signed manifest to the one
// file of its name and release (UpdateSigning.h for the signatures).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/UpdateSigning.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace velmora::launcher {

// One manifest entry; an empty name stands for no entry.
struct PatchInfo {
    std::u16string name;
    std::u16string version;
    std::u16string oldversion;
    std::u16string url;
    uint32_t crc32 = 0;  // 0: the file is not checked
    std::string sha256;  // lower-case hex; empty when the manifest gives none
};

uint32_t ParseCrc32Text(std::string_view text);

// True unless the entry names an executable ("exe", any case) without a checksum.
bool MayRun(const PatchInfo& entry);

// The crash-upload parameters of "KVRFtpParameters"; empty texts were not given.
struct FtpParameters {
    std::u16string server, user, password;
    int disabled = -1;  // -1 not given, else 1 when "true" exactly, 0 otherwise
    bool any() const { return !server.empty() || !user.empty() || !password.empty() || disabled >= 0; }
};

class UpdateManifest {
public:
    UpdateManifest();
    ~UpdateManifest();
    UpdateManifest(UpdateManifest&&) noexcept;
    UpdateManifest& operator=(UpdateManifest&&) noexcept;

    // True when the bytes form an XML document.
    bool Parse(std::string_view bytes);
    bool loaded() const { return loaded_; }

    // The first element's tag (empty when nothing loaded).
    std::u16string RootName() const;
    std::u16string PageUrl() const;    // "Page" "url"
    std::u16string ConfigUrl() const;  // "Config" "url"

    // The newest qualifying "KVRLauncherPatch" entry: one without oldversion and
    // newer than `launcherVersion`, or one whose oldversion is `launcherVersion`.
    PatchInfo FindLauncherPatch(std::u16string_view launcherVersion) const;
    // "KVRPatch" entries whose oldversion is `mainVersion`.
    unsigned CountMainPatches(std::u16string_view mainVersion) const;
    // The newest of them; a non-empty url passes through `resolveUrl`.
    PatchInfo FindMainPatch(std::u16string_view mainVersion,
                            const std::function<std::u16string(std::u16string_view)>& resolveUrl) const;
    // The first child of "KVRArbitraryExe" (name and crc32).
    PatchInfo FindRunOnceProgram() const;
    FtpParameters ReadFtpParameters() const;
    // "KVRClearDB" "clearDB".
    std::u16string ClearDBToken() const;

private:
    const tinyxml2::XMLElement* Group(const char* name) const;

    std::unique_ptr<tinyxml2::XMLDocument> doc_;
    bool loaded_ = false;
};

}  // namespace velmora::launcher
