/*
 * Holds the database layout as SQL text and runs it against an open connection. Create walks
 * kStatements in array order inside a single transaction: fourteen tables first, then five
 * indexes, which need their tables to exist. kTables is a separate list of names that Create does
 * not read. Ids that point to other tables are plain integers without REFERENCES clauses, so
 * SQLite does not check that the row they name exists.
 */
#include "KVR/database/KVRDatabaseSchema.h"

#include "KVR/database/Sqlite.h"

namespace KVRDatabaseSchema {

// These names repeat, in the same order, the fourteen CREATE TABLE entries of kStatements. Nothing
// ties the two lists together, so adding, renaming or moving a table means changing both. The
// header's extern declaration is what makes the array visible to other units, as a const array at
// namespace scope would otherwise have internal linkage.
const char* const kTables[] = {
    "Components",          "ComponentSlots",          "Files",
    "Materials",           "MaterialSlots",           "ComponentDependencies",
    "ComponentFiles",      "MaterialFiles",           "ComponentAssetTypes",
    "MaterialAssetTypes",  "ComponentSlotAssetTypes", "MaterialSlotAssetTypes",
    "Versions",            "Manufacturers",
};
// Computed here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere. With 8-byte pointers this is 112 / 8 = 14.
const std::size_t kTableCount = sizeof(kTables) / sizeof(kTables[0]);

// Neighbouring literals join into one string and a comma ends each statement; losing the comma
// between two statements would merge them and lower the count from 19 to 18. A column left out of
// an INSERT takes its DEFAULT, or NULL where there is none. A two-column PRIMARY KEY admits each
// pair once, so a component can list a given file a single time. The UniqueID indexes are not
// UNIQUE and accept duplicates. Those on (ComponentID, SlotOrder) can deliver one component's
// slots already in slot order.
const char* const kStatements[] = {
    "CREATE TABLE Components (ComponentID INTEGER PRIMARY KEY, MeshFileID INTEGER, PropertiesConfigData TEXT, "
    "IsSubComponentOnly INTEGER NOT NULL DEFAULT 0, IsSlotOption INTEGER NOT NULL DEFAULT 0, "
    "ObjectPluginUID TEXT NOT NULL DEFAULT '', ComponentClassificationID INTEGER NOT NULL DEFAULT 0, "
    "CanGoOnCursor INTEGER NOT NULL DEFAULT 0, IsHorizontalSurface INTEGER NOT NULL DEFAULT 0, "
    "IsVerticalSurface INTEGER NOT NULL DEFAULT 0, CanSitOnVerticalSurface INTEGER NOT NULL DEFAULT 0, "
    "CanSitOnHorizontalSurface INTEGER NOT NULL DEFAULT 0, HorizontalSurfaceRuleID INTEGER NOT NULL DEFAULT 0, "
    "DefaultWallHeight REAL NOT NULL DEFAULT 0, DragHeight REAL NOT NULL DEFAULT 0, "
    "AlignToSurfaceNormal INTEGER NOT NULL DEFAULT 0, CanFlip INTEGER NOT NULL DEFAULT 0, ConfigFileID INTEGER, "
    "BoxCentreX REAL, BoxCentreY REAL, BoxCentreZ REAL, BoxExtentsX REAL, BoxExtentsY REAL, BoxExtentsZ REAL, "
    "VersionFactor INTEGER NOT NULL DEFAULT 0, CanWalkOn INTEGER NOT NULL DEFAULT 0, "
    "CollisionRuleID INTEGER NOT NULL DEFAULT 0, UniqueID TEXT, ManufacturerID INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE ComponentSlots (ComponentSlotID INTEGER PRIMARY KEY, ComponentID INTEGER NOT NULL, "
    "SlotOrder INTEGER NOT NULL DEFAULT 0, SystemName TEXT, GroupName TEXT, Editable INTEGER NOT NULL DEFAULT 0, "
    "AllowsEmpty INTEGER NOT NULL DEFAULT 0, DefaultComponentID INTEGER, Flipped INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE Files (FileID INTEGER PRIMARY KEY, PrimaryResourceDatabaseName TEXT, "
    "SecondaryResourceDatabaseName TEXT, Name TEXT, FileSize INTEGER, FileTypeID INTEGER NOT NULL DEFAULT 0, "
    "SystemName TEXT, ManufacturerID INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE Materials (MaterialID INTEGER PRIMARY KEY, CanGoOnCursor INTEGER NOT NULL DEFAULT 0, "
    "UsesCIELabTileableDiffuse INTEGER NOT NULL DEFAULT 0, CieL REAL NOT NULL DEFAULT 0, "
    "Ciea REAL NOT NULL DEFAULT 0, Cieb REAL NOT NULL DEFAULT 0, TiledDiffuseTextureFileID INTEGER, "
    "TiledBumpTextureFileID INTEGER, TiledSpecularTextureFileID INTEGER, "
    "TiledReflectionIntensityTextureFileID INTEGER, TiledTranslucencyTextureFileID INTEGER, "
    "TiledEmissiveTextureFileID INTEGER, SpecificDiffuseTextureFileID INTEGER, SpecificBumpTextureFileID INTEGER, "
    "SpecificSpecularTextureFileID INTEGER, SpecificReflectionIntensityTextureFileID INTEGER, "
    "SpecificTranslucencyTextureFileID INTEGER, SpecificEmissiveTextureFileID INTEGER, "
    "ReflectionTextureFileID INTEGER, TiledSpecularColor TEXT, TiledSpecularExponent REAL, "
    "TiledReflectionFactor REAL, TiledTranslucencyColor TEXT, TiledEmissiveColor TEXT, SpecificSpecularColor TEXT, "
    "SpecificSpecularExponent REAL, SpecificReflectionFactor REAL, SpecificTranslucencyColor TEXT, "
    "SpecificEmissiveColor TEXT, OpacityFactor REAL, GlossinessFactor REAL, RefractionFactor REAL, "
    "TileableScalingFactorX REAL, TileableScalingFactorY REAL, IsGeneric INTEGER NOT NULL DEFAULT 0, "
    "VersionFactor INTEGER NOT NULL DEFAULT 0, UniqueID TEXT, ManufacturerID INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE MaterialSlots (MaterialSlotID INTEGER PRIMARY KEY, ComponentID INTEGER NOT NULL, "
    "SlotOrder INTEGER NOT NULL DEFAULT 0, SystemName TEXT, GroupName TEXT, Editable INTEGER NOT NULL DEFAULT 0, "
    "DefaultMaterialID INTEGER NOT NULL DEFAULT 0, DefaultUniqueMaterialID INTEGER, "
    "HasPlanarReflection INTEGER NOT NULL DEFAULT 0, PlanarReflectionHeight REAL NOT NULL DEFAULT 0, "
    "PlanarReflectionPriority REAL NOT NULL DEFAULT 0)",

    "CREATE TABLE ComponentDependencies (ComponentID INTEGER NOT NULL, DependentComponentID INTEGER NOT NULL, "
    "PRIMARY KEY (ComponentID, DependentComponentID))",

    "CREATE TABLE ComponentFiles (ComponentID INTEGER NOT NULL, FileID INTEGER NOT NULL, "
    "PRIMARY KEY (ComponentID, FileID))",

    "CREATE TABLE MaterialFiles (MaterialID INTEGER NOT NULL, FileID INTEGER NOT NULL, "
    "PRIMARY KEY (MaterialID, FileID))",

    "CREATE TABLE ComponentAssetTypes (ComponentID INTEGER NOT NULL, AssetTypeID INTEGER NOT NULL, StringSet TEXT, "
    "PRIMARY KEY (ComponentID, AssetTypeID))",

    "CREATE TABLE MaterialAssetTypes (MaterialID INTEGER NOT NULL, AssetTypeID INTEGER NOT NULL, StringSet TEXT, "
    "PRIMARY KEY (MaterialID, AssetTypeID))",

    "CREATE TABLE ComponentSlotAssetTypes (ComponentSlotID INTEGER NOT NULL, AssetTypeID INTEGER NOT NULL, "
    "StringSet TEXT, Recommended INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (ComponentSlotID, AssetTypeID))",

    "CREATE TABLE MaterialSlotAssetTypes (MaterialSlotID INTEGER NOT NULL, AssetTypeID INTEGER NOT NULL, "
    "StringSet TEXT, Recommended INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (MaterialSlotID, AssetTypeID))",

    "CREATE TABLE Versions (BuildNumber INTEGER NOT NULL)",

    "CREATE TABLE Manufacturers (ManufacturerID INTEGER PRIMARY KEY, Name TEXT, JaFileName TEXT, "
    "IconFileID INTEGER, IconFileNameCached TEXT, WebsiteManufacturerID INTEGER, Priority INTEGER)",

    "CREATE INDEX IX_Components_UniqueID ON Components (UniqueID)",
    "CREATE INDEX IX_Materials_UniqueID ON Materials (UniqueID)",
    "CREATE INDEX IX_Files_Name ON Files (Name)",
    "CREATE INDEX IX_ComponentSlots_ComponentID ON ComponentSlots (ComponentID, SlotOrder)",
    "CREATE INDEX IX_MaterialSlots_ComponentID ON MaterialSlots (ComponentID, SlotOrder)",
};
const std::size_t kStatementCount = sizeof(kStatements) / sizeof(kStatements[0]);

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a second call
// on the same database fails at the first CREATE and is rolled back.
void Create(SqliteConnection& connection) {
    // Stays outside the try block on purpose of order: SQLite refuses BEGIN while a transaction is
    // open, and that failure must not roll back a transaction begun by the caller.
    connection.executenonquery("BEGIN TRANSACTION");
    try {
        // SQLite's CREATE statements take part in transactions, so if the fifteenth fails, the
        // fourteen tables made before it vanish too.
        for (std::size_t i = 0; i < kStatementCount; ++i) connection.executenonquery(kStatements[i]);
        connection.executenonquery("COMMIT TRANSACTION");
    } catch (...) {
        // SQLite ends the transaction by itself after some errors, such as a full disk, and
        // ROLLBACK then fails. That second failure is swallowed so that it cannot replace the
        // first.
        try {
            connection.executenonquery("ROLLBACK TRANSACTION");
        } catch (...) {
        }
        // Once the inner handler has ended, this rethrows the error that stopped the creation.
        throw;
    }
}

}  // namespace KVRDatabaseSchema
