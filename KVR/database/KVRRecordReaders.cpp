// The query group's one-record reads: a component, a material or a file by
// id, and the texture files of a material.
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "KVRAssetInfo.h"

// Reads go through the record cache, so a second read of an id yields the same object. With no row
// to give, it returns false and leaves the reference empty. A group initialised without caching
// reads fresh even though true is passed.
bool KVRLocalQueryGroupSQLite::GetComponentInfo(int id, Pyx::AutoReference<KVRComponentInfo>& out) {
    return ReadInfoByID(id, out, true);
}

bool KVRLocalQueryGroupSQLite::GetFileInfo(int id, Pyx::AutoReference<KVRFileInfo>& out) {
    return ReadInfoByID(id, out, true);
}

// With useCache false the query runs and its result replaces the cached entry, so later cached
// reads return the new object, while references handed out earlier keep the old one.
bool KVRLocalQueryGroupSQLite::GetMaterialInfo(int id, Pyx::AutoReference<KVRMaterialInfo>& out, int /*unused*/,
                                               bool useCache) {
    return ReadInfoByID(id, out, useCache);
}

bool KVRLocalQueryGroupSQLite::GetMaterialTextureFiles(int materialId, KVRInfoDynamicArray<KVRFileInfo>& files) {
    // Always from the database, so a material changed since it was cached
    // names its current textures.
    Pyx::AutoReference<KVRMaterialInfo> material;
    // A material that cannot be read counts as having no textures: nothing is added and the answer
    // is still true.
    if (!GetMaterialInfo(materialId, material, 0, false) || !material) return true;

    const NullType<int> textures[] = {
        material->GetTiledDiffuseTextureFileID(),
        material->GetTiledBumpTextureFileID(),
        material->GetTiledSpecularTextureFileID(),
        material->GetTiledReflectionIntensityTextureFileID(),
        material->GetTiledTranslucencyTextureFileID(),
        material->GetTiledEmissiveTextureFileID(),
        material->GetSpecificDiffuseTextureFileID(),
        material->GetSpecificBumpTextureFileID(),
        material->GetSpecificSpecularTextureFileID(),
        material->GetSpecificReflectionIntensityTextureFileID(),
        material->GetSpecificTranslucencyTextureFileID(),
        material->GetSpecificEmissiveTextureFileID(),
        material->GetReflectionTextureFileID(),
    };
    Pyx::Array<int> ids;
    for (const NullType<int>& texture : textures) {
        if (texture.IsNull()) continue;
        // Materials often name one file in several places: textures 13, 13 and 14 give the ids 13
        // and 14, in first-seen order.
        if (ids.Find(texture.GetValue()).IsNull()) ids.Add(texture.GetValue());
    }
    for (uint32_t i = 0; i < ids.GetCount(); ++i) {
        Pyx::AutoReference<KVRFileInfo> file;
        if (!GetFileInfo(ids[i], file) || !file) continue;
        // The caller's list may already hold records from another material, so this second check
        // covers what ids cannot: after 13 and 14 are listed, a material using only 14 adds
        // nothing.
        if (files.Find(file).IsNull()) files.Add(file);
    }
    return true;
}
