/*
 * Finds installed components by words, using keywords that live in configuration files and not in
 * the database. SearchCatalogue first empties the group's temporary keyword table, fills it from
 * each readable file and then lets the group rank the matches, so the table has to be filled anew
 * before each query. KVRComponentName reads a single name the same way and remembers it. A file
 * that is missing or does not parse costs that component its name or its place in the results, but
 * does not fail the call.
 */
#include "standins/KVRCore/KVRCatalogueSearch.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"

namespace {

constexpr int kKeywordExact = 10, kKeywordLike = 3, kNameLike = 1;

// Applied both to the stored keywords and to the search words; if one side missed it, "Chair"
// would not match "chair".
Pyx::PString Lower(std::u16string_view text) { return Pyx::PString(std::u16string_view(Pyx::AsciiLower(text))); }

// Every installed component's id and configuration file id.
std::vector<std::pair<int, int>> InstalledComponents(KVRLocalQueryGroup* group) {
    // The pairs are gathered first, so that the file lookups run after ReadRows has finished and
    // not inside its callback.
    std::vector<std::pair<int, int>> installed;
    static const Pyx::PString query(u"GetComponents"), idColumn(u"ComponentID"), configColumn(u"ConfigFileID");
    group->ReadRows(query, {}, [&](KVRDBRecordset& rs) {
        int id = 0;
        NullType<int> config;
        if (rs.GetValueInt(idColumn, id) && rs.GetValueInt(configColumn, config) && !config.IsNull())
            installed.emplace_back(id, config.GetValue());
    });
    return installed;
}

// The name a component's configuration file gives it (empty when it has none).
Pyx::PString NameInConfigFile(KVRLocalQueryGroup* group, int configFile) {
    static const Pyx::PString componentKey(u"Component"), nameKey(u"Name");
    Pyx::AutoReference<KVRFileInfo> file;
    if (!group->GetFileInfo(configFile, file) || !file) return Pyx::PString(u"");
    const Pyx::PString path = KVRCore::GetLoadablePath(*file);
    Pyx::ConfigParser parser;
    // The null test comes first, so Text is not asked of a path that does not exist.
    if (path.IsNull() || parser.Parse(path.Text()) != Pyx::ConfigParser::RES_OK) return Pyx::PString(u"");
    const Pyx::ConfigData& name = (*parser.GetConfig())(componentKey)(nameKey);
    // A missing or differently typed Name fails the kind test, which has to come before the cast
    // to a string.
    return name.GetKind() == Pyx::ConfigData::KindString ? static_cast<const Pyx::PString&>(name) : Pyx::PString(u"");
}

}  // namespace

Pyx::PString KVRComponentName(KVRLocalQueryGroup* group, int32_t componentId) {
    // Names are read once per component (a component's files do not change while the
    // program runs); a component not installed yet is asked again later.
    static std::map<std::pair<KVRLocalQueryGroup*, int32_t>, Pyx::PString> known;
    // The key includes the group, so a name read through one group is not given out for another. A
    // null group is never stored, so it falls through to the test below.
    if (auto found = known.find({group, componentId}); found != known.end()) return found->second;
    Pyx::AutoReference<KVRComponentInfo> info;
    if (!group || componentId <= 0 || !group->GetComponentInfo(componentId, info) || !info ||
        info->GetConfigFileID().IsNull())
        return Pyx::PString(u"");
    const Pyx::PString name = NameInConfigFile(group, info->GetConfigFileID().GetValue());
    // An empty name is not remembered, so a component whose file arrives later gets its name on a
    // later call.
    if (name.Length() != 0) known[{group, componentId}] = name;
    return name;
}

bool SearchCatalogue(KVRLocalQueryGroup* group, const std::vector<Pyx::PString>& words,
                     std::vector<KVRCatalogueHit>& hits) {
    if (!group || words.empty()) return false;
    static const Pyx::PString componentKey(u"Component"), nameKey(u"Name"), keywordsKey(u"Keywords");
    // Without this, keywords of an earlier search would still count towards the matches.
    if (!group->ClearTempKeywords()) return false;
    std::map<int, Pyx::PString> names;
    for (const auto& [id, configFile] : InstalledComponents(group)) {
        Pyx::AutoReference<KVRFileInfo> file;
        if (!group->GetFileInfo(configFile, file) || !file) continue;
        const Pyx::PString path = KVRCore::GetLoadablePath(*file);
        Pyx::ConfigParser parser;
        if (path.IsNull() || parser.Parse(path.Text()) != Pyx::ConfigParser::RES_OK) continue;
        const Pyx::ConfigData& component = (*parser.GetConfig())(componentKey);
        const Pyx::ConfigData& name = component(nameKey);
        if (name.GetKind() == Pyx::ConfigData::KindString) {
            // The name is kept here as written, for the hits, while the table gets it in lower
            // case: "Oak Table" is shown, "oak table" is searched.
            names[id] = name;
            // The whole name goes in as one entry with exact weight 0, so a name adds at most the
            // like weight of 1 and ranks below a keyword's 10 or 3.
            group->InsertTempKeyword(id, Lower(static_cast<const Pyx::PString&>(name).View()), 0, kNameLike);
        }
        const Pyx::ConfigData& keywords = component(keywordsKey);
        // A file may give one string or an array of them. A single string is entered whole, as one
        // keyword, without being split.
        if (keywords.GetKind() == Pyx::ConfigData::KindString) {
            group->InsertTempKeyword(id, Lower(static_cast<const Pyx::PString&>(keywords).View()), kKeywordExact,
                                     kKeywordLike);
        } else if (keywords.GetKind() == Pyx::ConfigData::KindStringArray) {
            for (int i = 0; i < keywords.GetArrayCount(); ++i)
                group->InsertTempKeyword(id, Lower(keywords.GetPStringArray()[i].View()), kKeywordExact, kKeywordLike);
        }
    }
    Pyx::DynamicArray<Pyx::PString, 13> search;
    for (const Pyx::PString& word : words) search.Add(Lower(word.View()));
    KVRInfoDynamicArray<KVRComponentInfo> found;
    if (!group->GetComponentsByKeywords(search, found)) return false;
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        if (!found[i]) continue;
        const int32_t id = found[i]->GetComponentID();
        auto name = names.find(id);
        // Hits are appended in the order the group returns, best first; `hits` is not cleared, so
        // the caller passes an empty vector for a fresh result.
        hits.push_back(KVRCatalogueHit{id, name != names.end() ? name->second : Pyx::PString(u"")});
    }
    return true;
}
