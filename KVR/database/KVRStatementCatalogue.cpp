/*
 * Holds the SQL for the component, material, slot and file tables and serves it as one read-only
 * table of named statements. The table SELECTs join a shared column list to their own WHERE
 * clause, while INSERT and UPDATE spell out the same columns in the same order. The table is built
 * on first use, and the pointer and count accessors both read that one copy. Three of the lists
 * are also handed out alone, without the SELECT keyword.
 */
#include "KVR/database/KVRStatementCatalogue.h"

#include <vector>

namespace KVRStatementCatalogue {
namespace {

// The column order is a contract with code that reads rows by position. SqliteReader counts
// columns from 0, so ComponentID is 0 and CollisionRuleID is 26, the last of 27. InsertComponent
// and UpdateComponent keep this order, but SQLite numbers placeholders from 1, so column 26 is
// written by parameter 27. A column added in the middle moves each later index in all three
// places.
const char* const kComponents =
    "c.ComponentID, c.MeshFileID, c.PropertiesConfigData, c.IsSubComponentOnly, c.IsSlotOption, c.ObjectPluginUID, "
    "c.ComponentClassificationID, c.CanGoOnCursor, c.IsHorizontalSurface, c.IsVerticalSurface, "
    "c.CanSitOnVerticalSurface, c.CanSitOnHorizontalSurface, c.HorizontalSurfaceRuleID, c.DefaultWallHeight, "
    "c.DragHeight, c.AlignToSurfaceNormal, c.CanFlip, c.ConfigFileID, c.BoxCentreX, c.BoxCentreY, c.BoxCentreZ, "
    "c.BoxExtentsX, c.BoxExtentsY, c.BoxExtentsZ, c.VersionFactor, c.CanWalkOn, c.CollisionRuleID FROM Components c";
// The alias cs has to stay: the WHERE and ORDER BY text that Build appends names cs.ComponentID,
// cs.ComponentSlotID and cs.SlotOrder, and would not prepare without it.
const char* const kComponentSlots =
    "cs.ComponentSlotID, cs.ComponentID, cs.SlotOrder, cs.SystemName, cs.GroupName, cs.Editable, cs.AllowsEmpty, "
    "cs.DefaultComponentID, cs.Flipped FROM ComponentSlots cs";
// The trailing space does no harm, as SQL treats two spaces like one. The other lists end right
// after the alias, so a clause appended to them must begin with a space or it would merge into the
// alias, as in "cWHERE".
const char* const kFiles =
    "f.FileID, f.PrimaryResourceDatabaseName, f.SecondaryResourceDatabaseName, f.Name, f.FileSize, f.FileTypeID, "
    "f.SystemName FROM Files f ";
// Thirty-six columns, read as 0 to 35. The six Tiled texture IDs are 6 to 11 and the Specific ones
// 12 to 17 in matching order, so TiledBumpTextureFileID at 7 pairs with SpecificBumpTextureFileID
// at 13. The color and factor groups from 19 pair up the same way, five apart.
const char* const kMaterials =
    "m.MaterialID, m.CanGoOnCursor, m.UsesCIELabTileableDiffuse, m.CieL, m.Ciea, m.Cieb, "
    "m.TiledDiffuseTextureFileID, m.TiledBumpTextureFileID, m.TiledSpecularTextureFileID, "
    "m.TiledReflectionIntensityTextureFileID, m.TiledTranslucencyTextureFileID, m.TiledEmissiveTextureFileID, "
    "m.SpecificDiffuseTextureFileID, m.SpecificBumpTextureFileID, m.SpecificSpecularTextureFileID, "
    "m.SpecificReflectionIntensityTextureFileID, m.SpecificTranslucencyTextureFileID, "
    "m.SpecificEmissiveTextureFileID, m.ReflectionTextureFileID, m.TiledSpecularColor, m.TiledSpecularExponent, "
    "m.TiledReflectionFactor, m.TiledTranslucencyColor, m.TiledEmissiveColor, m.SpecificSpecularColor, "
    "m.SpecificSpecularExponent, m.SpecificReflectionFactor, m.SpecificTranslucencyColor, m.SpecificEmissiveColor, "
    "m.OpacityFactor, m.GlossinessFactor, m.RefractionFactor, m.TileableScalingFactorX, m.TileableScalingFactorY, "
    "m.IsGeneric, m.VersionFactor FROM Materials m";
const char* const kMaterialSlots =
    "ms.MaterialSlotID, ms.ComponentID, ms.SlotOrder, ms.SystemName, ms.GroupName, ms.Editable, "
    "ms.DefaultMaterialID, ms.DefaultUniqueMaterialID, ms.HasPlanarReflection, ms.PlanarReflectionHeight, "
    "ms.PlanarReflectionPriority FROM MaterialSlots ms";
const char* const kComponentAssetTypes =
    "compat.ComponentID, compat.AssetTypeID, compat.StringSet FROM ComponentAssetTypes compat";
// Has a fourth column, Recommended, that kComponentAssetTypes lacks, so its INSERT takes four
// parameters instead of three and its UPDATE six instead of five.
const char* const kComponentSlotAssetTypes =
    "cst.ComponentSlotID, cst.AssetTypeID, cst.StringSet, cst.Recommended FROM ComponentSlotAssetTypes cst";
const char* const kMaterialAssetTypes =
    "mast.MaterialID, mast.AssetTypeID, mast.StringSet FROM MaterialAssetTypes mast";
const char* const kMaterialSlotAssetTypes =
    "mst.MaterialSlotID, mst.AssetTypeID, mst.StringSet, mst.Recommended FROM MaterialSlotAssetTypes mst";
// Both columns carry component IDs, so parameters bound in the wrong order still run and address
// the reverse pair. ComponentID comes first in each statement that takes both.
const char* const kComponentDependencies = "cd.ComponentID, cd.DependentComponentID FROM ComponentDependencies cd";
// GetComponentFilesByComponent filters on a bare ComponentID without the cf alias. That resolves
// because FROM names a single table; joining another table that has a ComponentID would make it
// ambiguous.
const char* const kComponentFiles = "cf.ComponentID, cf.FileID FROM ComponentFiles cf";
const char* const kMaterialFiles = "mf.MaterialID, mf.FileID FROM MaterialFiles mf";

// Adds the keyword the lists leave out, and returns a std::string so that Build can append a
// clause with +. GetCurrentJulianDate does not use it, as it reads no table: it gives local time,
// cut to whole seconds by datetime(), as a day number that is whole at local noon.
std::string S(const char* list) { return std::string("SELECT ") + list; }

// The last field must be true for each INSERT and UPDATE and false for each SELECT, so set it with
// care when adding a statement. A new entry in the middle shifts the position of all later ones.
// Only the two slot queries by component have an ORDER BY; the other queries that return several
// rows promise no order.
std::vector<Entry> Build() {
    // In an UPDATE the SET list includes the key, and the WHERE key follows as extra parameters.
    // UpdateFile sets seven columns, so 1 to 7 are new values and 8 is the FileID of the row to
    // change; a different FileID at 1 renumbers that row. UpdateComponentAssetType has three
    // values and a two-part key, hence 4 and 5. If a key is left unbound it is NULL, which equals
    // nothing, so no row changes and no error is raised.
    return {
        {u"GetComponent", S(kComponents) + " WHERE c.ComponentID = ?", false},
        {u"GetMaterialSlotsByComponent", S(kMaterialSlots) + " WHERE ms.ComponentID = ? ORDER BY ms.SlotOrder", false},
        {u"GetComponentSlotsByComponent", S(kComponentSlots) + " WHERE cs.ComponentID = ? ORDER BY cs.SlotOrder",
         false},
        {u"GetMaterial", S(kMaterials) + " WHERE m.MaterialID = ?", false},
        {u"GetFile", S(kFiles) + " WHERE f.FileID = ?", false},
        {u"GetFileByName", S(kFiles) + " WHERE f.Name = ?", false},
        {u"GetComponentDependency",
         S(kComponentDependencies) + " WHERE cd.ComponentID = ? AND cd.DependentComponentID = ?", false},
        {u"GetComponentFile", S(kComponentFiles) + " WHERE cf.ComponentID = ? AND cf.FileID = ?", false},
        {u"GetComponentSlot", S(kComponentSlots) + " WHERE cs.ComponentSlotID = ?", false},
        {u"GetMaterialFile", S(kMaterialFiles) + " WHERE mf.MaterialID = ? AND mf.FileID = ?", false},
        {u"GetMaterialSlot", S(kMaterialSlots) + " WHERE ms.MaterialSlotID = ?", false},
        {u"GetComponentAssetType",
         S(kComponentAssetTypes) + " WHERE compat.ComponentID = ? AND compat.AssetTypeID = ?", false},
        {u"GetComponentAssetTypes", S(kComponentAssetTypes) + " WHERE compat.ComponentID = ?", false},
        {u"GetMaterialAssetType", S(kMaterialAssetTypes) + " WHERE mast.MaterialID = ? AND mast.AssetTypeID = ?",
         false},
        {u"GetMaterialAssetTypes", S(kMaterialAssetTypes) + " WHERE mast.MaterialID = ?", false},
        {u"GetComponentSlotAssetType",
         S(kComponentSlotAssetTypes) + " WHERE cst.ComponentSlotID = ? AND cst.AssetTypeID = ?", false},
        {u"GetComponentSlotAssetTypes", S(kComponentSlotAssetTypes) + " WHERE cst.ComponentSlotID = ?", false},
        {u"GetMaterialSlotAssetType",
         S(kMaterialSlotAssetTypes) + " WHERE mst.MaterialSlotID = ? AND mst.AssetTypeID = ?", false},
        {u"GetMaterialSlotAssetTypes", S(kMaterialSlotAssetTypes) + " WHERE mst.MaterialSlotID = ?", false},
        {u"GetComponents", S(kComponents), false},
        {u"GetMaterials", S(kMaterials), false},
        {u"GetFiles", S(kFiles), false},
        {u"InsertComponent",
         "INSERT INTO Components (ComponentID, MeshFileID, PropertiesConfigData, IsSubComponentOnly, IsSlotOption, "
         "ObjectPluginUID, ComponentClassificationID, CanGoOnCursor, IsHorizontalSurface, IsVerticalSurface, "
         "CanSitOnVerticalSurface, CanSitOnHorizontalSurface, HorizontalSurfaceRuleID, DefaultWallHeight, DragHeight, "
         "AlignToSurfaceNormal, CanFlip, ConfigFileID, BoxCentreX, BoxCentreY, BoxCentreZ, BoxExtentsX, BoxExtentsY, "
         "BoxExtentsZ, VersionFactor, CanWalkOn, CollisionRuleID ) "
         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
         true},
        {u"InsertComponentDependency",
         "INSERT INTO ComponentDependencies (ComponentID, DependentComponentID) VALUES (?, ?)", true},
        {u"InsertComponentFile", "INSERT INTO ComponentFiles (ComponentID, FileID) VALUES (?, ?)", true},
        {u"InsertComponentSlot",
         "INSERT INTO ComponentSlots (ComponentSlotID, ComponentID, SlotOrder, SystemName, GroupName, Editable, "
         "AllowsEmpty, DefaultComponentID, Flipped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         true},
        {u"InsertComponentAssetType",
         "INSERT INTO ComponentAssetTypes (ComponentID, AssetTypeID, StringSet ) VALUES (?, ?, ?)", true},
        {u"InsertComponentSlotAssetType",
         "INSERT INTO ComponentSlotAssetTypes (ComponentSlotID, AssetTypeID, StringSet, Recommended ) "
         "VALUES (?, ?, ?, ?)",
         true},
        {u"InsertFile",
         "INSERT INTO Files (FileID, PrimaryResourceDatabaseName, SecondaryResourceDatabaseName, Name, FileSize, "
         "FileTypeID, SystemName) VALUES (?, ?, ?, ?, ?, ?, ?)",
         true},
        {u"InsertMaterial",
         "INSERT INTO Materials (MaterialID, CanGoOnCursor, UsesCIELabTileableDiffuse, CieL, Ciea, Cieb, "
         "TiledDiffuseTextureFileID, TiledBumpTextureFileID, TiledSpecularTextureFileID, "
         "TiledReflectionIntensityTextureFileID, TiledTranslucencyTextureFileID, TiledEmissiveTextureFileID, "
         "SpecificDiffuseTextureFileID, SpecificBumpTextureFileID, SpecificSpecularTextureFileID, "
         "SpecificReflectionIntensityTextureFileID, SpecificTranslucencyTextureFileID, SpecificEmissiveTextureFileID, "
         "ReflectionTextureFileID, TiledSpecularColor, TiledSpecularExponent, TiledReflectionFactor, "
         "TiledTranslucencyColor, TiledEmissiveColor, SpecificSpecularColor, SpecificSpecularExponent, "
         "SpecificReflectionFactor, SpecificTranslucencyColor, SpecificEmissiveColor, OpacityFactor, "
         "GlossinessFactor, RefractionFactor, TileableScalingFactorX, TileableScalingFactorY, IsGeneric, "
         "VersionFactor ) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
         true},
        {u"InsertMaterialSlot",
         "INSERT INTO MaterialSlots (MaterialSlotID, ComponentID, SlotOrder, SystemName, GroupName, Editable, "
         "DefaultMaterialID, DefaultUniqueMaterialID, HasPlanarReflection, PlanarReflectionHeight, "
         "PlanarReflectionPriority ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         true},
        {u"InsertMaterialAssetType",
         "INSERT INTO MaterialAssetTypes (MaterialID, AssetTypeID, StringSet ) VALUES (?, ?, ?)", true},
        {u"InsertMaterialSlotAssetType",
         "INSERT INTO MaterialSlotAssetTypes (MaterialSlotID, AssetTypeID, StringSet, Recommended ) "
         "VALUES (?, ?, ?, ?)",
         true},
        {u"UpdateComponent",
         "UPDATE Components SET ComponentID = ?, MeshFileID = ?, PropertiesConfigData = ?, IsSubComponentOnly = ?, "
         "IsSlotOption = ?, ObjectPluginUID = ?, ComponentClassificationID = ?, CanGoOnCursor = ?, "
         "IsHorizontalSurface = ?, IsVerticalSurface = ?, CanSitOnVerticalSurface = ?, "
         "CanSitOnHorizontalSurface = ?, HorizontalSurfaceRuleID = ?, DefaultWallHeight = ?, DragHeight = ?, "
         "AlignToSurfaceNormal = ?, CanFlip = ?, ConfigFileID = ?, BoxCentreX = ?, BoxCentreY = ?, BoxCentreZ = ?, "
         "BoxExtentsX = ?, BoxExtentsY = ?, BoxExtentsZ = ?, VersionFactor = ?, CanWalkOn = ?, CollisionRuleID = ? "
         "WHERE ComponentID = ?",
         true},
        {u"UpdateComponentSlot",
         "UPDATE ComponentSlots SET ComponentSlotID = ?, ComponentID = ?, SlotOrder = ?, SystemName = ?, "
         "GroupName = ?, Editable = ?, AllowsEmpty = ?, DefaultComponentID = ?, Flipped = ? "
         "WHERE ComponentSlotID = ?",
         true},
        {u"UpdateComponentAssetType",
         "UPDATE ComponentAssetTypes SET ComponentID = ?, AssetTypeID = ?, StringSet = ? "
         "WHERE ComponentID = ? AND AssetTypeID = ?",
         true},
        {u"UpdateComponentSlotAssetType",
         "UPDATE ComponentSlotAssetTypes SET ComponentSlotID = ?, AssetTypeID = ?, StringSet = ?, Recommended = ? "
         "WHERE ComponentSlotID = ? AND AssetTypeID = ?",
         true},
        {u"UpdateFile",
         "UPDATE Files SET FileID = ?, PrimaryResourceDatabaseName = ?, SecondaryResourceDatabaseName = ?, "
         "Name = ?, FileSize = ?, FileTypeID = ?, SystemName = ? WHERE FileID = ?",
         true},
        {u"UpdateMaterial",
         "UPDATE Materials SET MaterialID = ?, CanGoOnCursor = ?,UsesCIELabTileableDiffuse = ?, CieL = ?, "
         "Ciea = ?, Cieb = ?, TiledDiffuseTextureFileID = ?, TiledBumpTextureFileID = ?, "
         "TiledSpecularTextureFileID = ?, TiledReflectionIntensityTextureFileID = ?, "
         "TiledTranslucencyTextureFileID = ?, TiledEmissiveTextureFileID = ?, SpecificDiffuseTextureFileID = ?, "
         "SpecificBumpTextureFileID = ?, SpecificSpecularTextureFileID = ?, "
         "SpecificReflectionIntensityTextureFileID = ?, SpecificTranslucencyTextureFileID = ?, "
         "SpecificEmissiveTextureFileID = ?, ReflectionTextureFileID = ?, TiledSpecularColor = ?, "
         "TiledSpecularExponent = ?, TiledReflectionFactor = ?, TiledTranslucencyColor = ?, TiledEmissiveColor = ?, "
         "SpecificSpecularColor = ?, SpecificSpecularExponent = ?, SpecificReflectionFactor = ?, "
         "SpecificTranslucencyColor = ?, SpecificEmissiveColor = ?, OpacityFactor = ?, GlossinessFactor = ?, "
         "RefractionFactor = ?, TileableScalingFactorX = ?, TileableScalingFactorY = ?, IsGeneric = ?, "
         "VersionFactor = ? WHERE MaterialID = ?",
         true},
        {u"UpdateMaterialSlot",
         "UPDATE MaterialSlots SET MaterialSlotID = ?, ComponentID = ?, SlotOrder = ?, SystemName = ?, "
         "GroupName = ?, Editable = ?, DefaultMaterialID = ?, DefaultUniqueMaterialID = ?, HasPlanarReflection = ?, "
         "PlanarReflectionHeight = ?, PlanarReflectionPriority = ? WHERE MaterialSlotID = ?",
         true},
        {u"UpdateMaterialAssetType",
         "UPDATE MaterialAssetTypes SET MaterialID = ?, AssetTypeID = ?, StringSet = ? "
         "WHERE MaterialID = ? AND AssetTypeID = ?",
         true},
        {u"UpdateMaterialSlotAssetType",
         "UPDATE MaterialSlotAssetTypes SET MaterialSlotID = ?, AssetTypeID = ?, StringSet = ?, Recommended = ? "
         "WHERE MaterialSlotID = ? AND AssetTypeID = ?",
         true},
        {u"GetComponentDependenciesByComponent", S(kComponentDependencies) + " WHERE ComponentID = ?", false},
        {u"GetComponentFilesByComponent", S(kComponentFiles) + " WHERE ComponentID = ?", false},
        {u"GetMaterialFilesByMaterial", S(kMaterialFiles) + " WHERE MaterialID = ?", false},
        {u"GetCurrentJulianDate", "SELECT julianday(datetime('now','localtime')) AS JulianDate", false},
    };
}

const std::vector<Entry>& Table() {
    // Built on the first call, even one made from another file's static initialiser, and C++ makes
    // concurrent first calls wait for a single build. The vector is const and never grows, so
    // pointers into it stay valid until statics are destroyed at program exit.
    static const std::vector<Entry> table = Build();
    return table;
}

}  // namespace

// Points at the first of a contiguous run that has no end marker, so a loop must stop at
// EntryCount: 46 entries give indexes 0 to 45. The caller must not free it.
const Entry* Entries() { return Table().data(); }
std::size_t EntryCount() { return Table().size(); }

// Copied once from kComponents and returned by reference, so later calls allocate nothing. The
// text is not a statement by itself: it needs SELECT and a space in front, as S adds, and a space
// before a following clause.
const std::string& ComponentsList() {
    static const std::string s = kComponents;
    return s;
}
// This text already ends in a space, so a clause can follow it with or without a leading one.
const std::string& FilesList() {
    static const std::string s = kFiles;
    return s;
}
const std::string& MaterialsList() {
    static const std::string s = kMaterials;
    return s;
}

}  // namespace KVRStatementCatalogue
