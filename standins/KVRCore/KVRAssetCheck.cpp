// The core's asset checks (KVRCore.h): whether a component or material has its
// records and files, what is missing of it, and the set of checked assets.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRIndexedList.h"
#include "standins/KVRCore/KVRLinkInfo.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace {

Pyx::CheckedMutex g_checkedLock;
// An entry is a remembered verdict: files that vanish later do not remove it, so it stays until
// RemoveCheckedAsset or ClearCheckedAssets. Every access holds g_checkedLock.
std::set<std::pair<int32_t, int32_t>> g_checked VELMORA_GUARDED_BY(g_checkedLock);  // (id, class: 1 component, 0 material)

// Any class other than component counts as material, the same folding AddMissing uses, so the set
// and the missing list agree on what an asset is.
int32_t ClassKey(int32_t assetClass) { return assetClass == AssetClassComponent ? 1 : 0; }

// Ids of column `column` from a catalogue query taking one id.
std::vector<int> QueryIds(KVRLocalQueryGroup* group, const char16_t* query, int id, const char16_t* column) {
    std::vector<int> ids;
    const Pyx::PString col(column);
    // The id is bound as parameter 1. A row whose column cannot be read as an integer is skipped,
    // and a query without rows gives an empty list.
    group->ReadRows(
        Pyx::PString(query), [id](KVRDBCommand& command) { command.SetInt(1, id); },
        [&](KVRDBRecordset& rs) {
            int value = 0;
            if (rs.GetValueInt(col, value)) ids.push_back(value);
        });
    return ids;
}

// Keeps the order of first appearance and drops null and repeated ids: 7, null, 7, 9 leaves 7, 9.
// A file shared by several slots is therefore looked up once per asset.
void AddId(std::vector<int>& ids, const NullType<int>& id) {
    if (!id.IsNull() && std::find(ids.begin(), ids.end(), id.GetValue()) == ids.end()) ids.push_back(id.GetValue());
}

void AddMissing(KVRMissingAssetList& missing, int32_t id, int32_t assetClass) {
    missing.Add(AssetInfo{id, assetClass == AssetClassComponent ? AssetClassComponent : AssetClassMaterial});
}

// The file ids an asset's records name, and the records of the components it needs.
struct AssetFiles {
    // Tells an asset without a record from one whose record names no files; the second has nothing
    // to lack and counts as complete.
    bool haveRecord = false;
    std::vector<int> fileIds;
    std::vector<int> neededComponents;
};

// Gathers ids only and looks at no file. useCache reaches just the material query; the component
// branch ignores it.
AssetFiles FilesOf(int32_t id, int32_t assetClass, KVRLocalQueryGroup* group, bool useCache) {
    AssetFiles out;
    if (assetClass == AssetClassComponent) {
        Pyx::AutoReference<KVRComponentInfo> component;
        if (!group->GetComponentInfo(id, component) || !component) return out;
        out.haveRecord = true;
        AddId(out.fileIds, component->GetMeshFileID());
        AddId(out.fileIds, component->GetConfigFileID());
        for (int file : QueryIds(group, u"GetComponentFilesByComponent", id, u"FileID")) AddId(out.fileIds, file);
        // Only the direct dependencies are read; what those components need in turn is not
        // followed.
        out.neededComponents = QueryIds(group, u"GetComponentDependenciesByComponent", id, u"DependentComponentID");
        return out;
    }
    Pyx::AutoReference<KVRMaterialInfo> m;
    if (!group->GetMaterialInfo(id, m, 0, useCache) || !m) return out;
    out.haveRecord = true;
    // Unset texture slots are null ids, which AddId drops. A material leaves neededComponents
    // empty.
    for (const NullType<int>& texture :
         {m->GetTiledDiffuseTextureFileID(), m->GetTiledBumpTextureFileID(), m->GetTiledSpecularTextureFileID(),
          m->GetTiledReflectionIntensityTextureFileID(), m->GetTiledTranslucencyTextureFileID(),
          m->GetTiledEmissiveTextureFileID(), m->GetSpecificDiffuseTextureFileID(),
          m->GetSpecificBumpTextureFileID(), m->GetSpecificSpecularTextureFileID(),
          m->GetSpecificReflectionIntensityTextureFileID(), m->GetSpecificTranslucencyTextureFileID(),
          m->GetSpecificEmissiveTextureFileID(), m->GetReflectionTextureFileID()})
        AddId(out.fileIds, texture);
    return out;
}

bool FilePresent(const KVRFileInfo& file) { return !KVRCore::GetLoadablePath(file).IsNull(); }

// Whether the asset is complete; with lists, notes what is missing of it.
bool Inspect(int32_t id, int32_t assetClass, KVRLocalQueryGroup* group, bool useCache,
             KVRFileWorkList* workList, KVRMissingAssetList* missing) {
    // Without a group nothing can be looked up, so the answer is false and neither list is
    // touched.
    if (!group) return false;
    const AssetFiles files = FilesOf(id, assetClass, group, useCache);
    if (!files.haveRecord) {
        // Without the record its files are unknown, so the asset itself is noted and the
        // inspection ends here.
        if (missing) AddMissing(*missing, id, assetClass);
        return false;
    }
    bool complete = true;
    // A needed component is tested for its record only; its own files do not affect this result.
    // The loops run on after a failure so that the lists name everything absent, not just the
    // first item.
    for (int needed : files.neededComponents) {
        Pyx::AutoReference<KVRComponentInfo> component;
        if (!group->GetComponentInfo(needed, component) || !component) {
            complete = false;
            if (missing) AddMissing(*missing, needed, AssetClassComponent);
        }
    }
    for (int fileId : files.fileIds) {
        Pyx::AutoReference<KVRFileInfo> file;
        if (!group->GetFileInfo(fileId, file) || !file) {
            // A file without its record: the asset's records must come again.
            complete = false;
            // The entry names the asset being inspected, not the file id, since a file without a
            // record cannot go on the work list. Two such files hand the same asset to the list
            // twice.
            if (missing) AddMissing(*missing, id, assetClass);
            continue;
        }
        // Here the file's record is known, so the file alone goes on the work list and the asset
        // is not noted as missing.
        if (!FilePresent(*file)) {
            complete = false;
            if (workList) workList->Add(file);
        }
    }
    return complete;
}

// The first section named `name` at most four levels down.
const Pyx::ConfigData* FindDependencies(const Pyx::ConfigData& node, const Pyx::PString& name, int depth = 0) {
    // The root's own children are examined at depth 0 and the call at depth 5 returns null, which
    // bounds the recursion on deeply nested data.
    if (depth > 4) return nullptr;
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const Pyx::ConfigData& child = node[i];
        if (child.GetName() == name) return &child;
        // The search goes depth first: a match inside an earlier child wins over a later sibling
        // with the same name.
        if (const Pyx::ConfigData* found = FindDependencies(child, name, depth + 1)) return found;
    }
    return nullptr;
}

// The integers of every key `key` of a section (one value or a list each).
std::vector<int> IntValues(const Pyx::ConfigData& section, const Pyx::PString& key) {
    std::vector<int> out;
    for (int i = 0; i < section.GetChildCount(); ++i) {
        const Pyx::ConfigData& child = section[i];
        if (child.GetName() != key) continue;
        const int* values = child.GetIntArray();
        // A child without an integer array gives a null pointer and adds nothing. Repeated keys
        // append in order, so 3 followed by the list 5, 6 gives 3, 5, 6.
        for (int n = 0; values && n < child.GetArrayCount(); ++n) out.push_back(values[n]);
    }
    return out;
}

}  // namespace

// Looks in the download database first and then in the named one, so a downloaded copy takes
// precedence. For the database name "Abc" that means "AbcDownload.ja", then "Abc". The result is
// null for a refused name, without a core or resource manager, or when neither database has the
// file.
Pyx::PString KVRCore::GetLoadablePath(const KVRFileInfo& file) {
    const Pyx::PString& name = file.GetName();
    const Pyx::PString& database = file.GetSecondaryResourceDatabaseName();
    if (!IsPlainName(name.View())) return Pyx::PString();
    // An empty database name is allowed, though IsPlainName refuses empty text; it selects plain
    // "Download.ja" and skips the second lookup.
    if (database.Length() != 0 && !IsPlainName(database.View())) return Pyx::PString();
    KVRCore* core = GetCore();
    KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
    if (!resources) return Pyx::PString();
    const std::u16string member(name.View());
    if (Pyx::ResourceDatabase* db = resources->GetDatabase(GetDownloadDatabaseName(database), true)) {
        // A null path does not end the search; the named database may still hold the file.
        Pyx::PString path = db->GetLoadablePath(member.c_str());
        if (!path.IsNull()) return path;
    }
    if (database.Length() != 0)
        if (Pyx::ResourceDatabase* db = resources->GetDatabase(database, false)) return db->GetLoadablePath(member.c_str());
    return Pyx::PString();
}

bool KVRCore::IsFilePresent(const KVRFileInfo& file) { return FilePresent(file); }

// Accepts a single path component only, so a name taken from a record cannot lead to another
// folder or drive. Separators, colons and control characters are refused.
bool KVRCore::IsPlainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) return false;
    // Two dots in a row are refused anywhere, so "a..b" fails while "a.b" passes.
    return name.find(u"..") == std::u16string_view::npos;
}

Pyx::PString KVRCore::GetDownloadDatabaseName(const Pyx::PString& secondaryDatabase) {
    return Pyx::PString(std::u16string(secondaryDatabase.View()) + u"Download.ja");
}

bool KVRCore::CheckAsset(int32_t id, int32_t assetClass, int32_t variant, KVRInfoDynamicArray<KVRFileInfo>& workList,
                         Pyx::Array<AssetInfo>& missing, KVRLocalQueryGroup* group, bool useCache, bool checkFiles) {
    // Wraps the caller's arrays in the list types the other overload works on, then forwards to
    // it.
    KVRFileWorkList files(workList);
    KVRMissingAssetList assets(missing);
    return CheckAsset(id, assetClass, variant, files, assets, group, useCache, checkFiles);
}

bool KVRCore::CheckAsset(int32_t id, int32_t assetClass, int32_t, KVRFileWorkList& workList,
                         KVRMissingAssetList& missing, KVRLocalQueryGroup* group, bool useCache, bool checkFiles) {
    // An asset in the checked set passes at once, whatever checkFiles says, and adds nothing to
    // the lists. A successful check here does not enter the asset in the set; ValidateCheckedAsset
    // does that.
    if (IsCheckedAsset(id, assetClass)) return true;
    KVRInfoDynamicArray<KVRFileInfo> scratchList;
    KVRFileWorkList scratch(scratchList);
    // Without checkFiles, absent files go to the scratch list and are dropped, while missing
    // records are still noted. The result is then false even for a complete asset, so only the
    // checked set can give true in that mode.
    return Inspect(id, assetClass, group, useCache, checkFiles ? &workList : &scratch, &missing) && checkFiles;
}

void KVRCore::CheckFiles(const KVRInfoDynamicArray<KVRFileInfo>& files, KVRInfoDynamicArray<KVRFileInfo>& workList,
                         Pyx::Array<AssetInfo>&, KVRLocalQueryGroup*, bool) {
    KVRFileWorkList absent(workList);
    // Tests the given records alone, without the checked set or the catalogue. Null entries are
    // skipped.
    for (uint32_t i = 0; i < files.GetCount(); ++i)
        if (files[i] && !FilePresent(*files[i])) absent.Add(files[i]);
}

bool KVRCore::IsAssetComplete(int32_t id, int32_t assetClass, KVRLocalQueryGroup* group) {
    // Null lists ask for the verdict only. The material record is requested with useCache false,
    // unlike in ParseConfigDataForMissingAssetsAndFiles.
    return Inspect(id, assetClass, group, false, nullptr, nullptr);
}

bool KVRCore::ValidateCheckedAsset(int32_t id, int32_t assetClass, int32_t, KVRLocalQueryGroup* group) {
    // The inspection runs before the lock is taken, so other threads are not held up by catalogue
    // and file lookups. A failed inspection leaves the set as it was, including an earlier entry
    // for this asset.
    if (!IsAssetComplete(id, assetClass, group)) return false;
    Pyx::MutexLock g(g_checkedLock);
    g_checked.insert({id, ClassKey(assetClass)});
    return true;
}

void KVRCore::RemoveCheckedAsset(int32_t id, int32_t assetClass, int32_t) {
    Pyx::MutexLock g(g_checkedLock);
    // Erasing an asset that is not in the set does nothing.
    g_checked.erase({id, ClassKey(assetClass)});
}

bool KVRCore::IsCheckedAsset(int32_t id, int32_t assetClass) {
    Pyx::MutexLock g(g_checkedLock);
    return g_checked.count({id, ClassKey(assetClass)}) != 0;
}

void KVRCore::ClearCheckedAssets() {
    Pyx::MutexLock g(g_checkedLock);
    g_checked.clear();
}

void KVRCore::ParseConfigDataForMissingAssetsAndFiles(const Pyx::ConfigData* config, Pyx::Array<AssetInfo>& missing,
                                                       KVRInfoDynamicArray<KVRFileInfo>& workList, bool, bool, bool,
                                                       KVRLocalQueryGroup* group) {
    // Without a config, a group or a dependencies section, both lists stay as the caller passed
    // them.
    if (!config || !group) return;
    static const Pyx::PString dependencies(u"Dependencies"), component(u"Component"), material(u"Material");
    const Pyx::ConfigData* section = FindDependencies(*config, dependencies);
    if (!section) return;
    KVRMissingAssetList absentAssets(missing);
    KVRFileWorkList absentFiles(workList);
    // Components are handled before materials; each pair ties a key name to the class its ids
    // belong to.
    for (const auto& [key, assetClass] : {std::pair{&component, AssetClassComponent}, {&material, AssetClassMaterial}}) {
        for (int id : IntValues(*section, *key)) {
            if (IsCheckedAsset(id, assetClass)) continue;
            // The verdict is ignored because the lists are the output here, and inspecting an
            // asset does not mark it as checked.
            Inspect(id, assetClass, group, true, &absentFiles, &absentAssets);
        }
    }
}

namespace {

// The record of a component that is complete: 0, or 1 without a record, 2 when incomplete.
int32_t FindCompleteComponent(KVRLocalQueryGroup* group, int32_t componentId, Pyx::AutoReference<KVRComponentInfo>& info) {
    // The record is fetched even for a checked component, because the callers build the object
    // from info.
    if (!group || !group->GetComponentInfo(componentId, info) || !info) return 1;
    // The checked set is asked first since it spares the full inspection. A component that passes
    // only the inspection is not remembered, so the next creation inspects it again.
    if (!KVRCore::IsCheckedAsset(componentId, AssetClassComponent) &&
        !KVRCore::IsAssetComplete(componentId, AssetClassComponent, group))
        return 2;
    return 0;
}

}  // namespace

// Returns the code of FindCompleteComponent, and out stays null unless that code is 0.
int32_t KVRCore::CreateComponentObject(int32_t componentId, bool, bool, KVRComponentObject*& out) {
    out = nullptr;
    Pyx::AutoReference<KVRComponentInfo> info;
    const int32_t found = FindCompleteComponent(GetLocalQueryGroup(), componentId, info);
    if (found == 0) out = BuildComponentObject(GetLocalQueryGroup(), info);
    return found;
}

int32_t KVRCore::CreateComponentObject(int32_t componentId, bool, bool, KVRObject*& out) {
    out = nullptr;
    Pyx::AutoReference<KVRComponentInfo> info;
    const int32_t found = FindCompleteComponent(GetLocalQueryGroup(), componentId, info);
    if (found != 0) return found;
    // The crate test comes after the completeness check, so a crate too needs its record and
    // files. The crate is made from the id alone, without info; the overload above makes no such
    // distinction.
    if (IsCrateComponent(componentId))
        out = new KVRCrate(componentId);
    else
        out = BuildComponentObject(GetLocalQueryGroup(), info);
    return 0;
}
