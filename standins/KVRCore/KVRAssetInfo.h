// The home model's main asset records: components (furniture and fittings),
// materials and the files that carry their meshes, configurations and textures.
// Fields follow the database columns of the same names (see KVRInfo.h for the
// field helpers); nullable columns are NullType fields.
#pragma once

#include "KVRInfo.h"

#define KVR_COMPONENT_FIELDS(X)                      \
    X(I, int, ComponentID)                           \
    X(NI, NullType<int>, MeshFileID)                 \
    X(NS, NullType<Pyx::PString>, PropertiesConfigData) \
    X(B, bool, IsSubComponentOnly)                   \
    X(B, bool, IsSlotOption)                         \
    X(S, Pyx::PString, ObjectPluginUID)              \
    X(I, int, ComponentClassificationID)             \
    X(B, bool, CanGoOnCursor)                        \
    X(I, int, IsHorizontalSurface)                   \
    X(I, int, IsVerticalSurface)                     \
    X(I, int, CanSitOnVerticalSurface)               \
    X(I, int, CanSitOnHorizontalSurface)             \
    X(I, int, HorizontalSurfaceRuleID)               \
    X(D, double, DefaultWallHeight)                  \
    X(D, double, DragHeight)                         \
    X(B, bool, AlignToSurfaceNormal)                 \
    X(B, bool, CanFlip)                              \
    X(NI, NullType<int>, ConfigFileID)               \
    X(ND, NullType<double>, BoxCentreX)              \
    X(ND, NullType<double>, BoxCentreY)              \
    X(ND, NullType<double>, BoxCentreZ)              \
    X(ND, NullType<double>, BoxExtentsX)             \
    X(ND, NullType<double>, BoxExtentsY)             \
    X(ND, NullType<double>, BoxExtentsZ)             \
    X(I, int, VersionFactor)                         \
    X(B, bool, CanWalkOn)                            \
    X(I, int, CollisionRuleID)

// The Tiled and Specific texture columns run in parallel: diffuse, bump, specular, reflection
// intensity, translucency and emissive, with one reflection texture beside them. All these file
// ids are nullable, so a reader tests IsNull before GetValue. CieL, Ciea and Cieb are plain
// doubles that cannot be null, so a zero there does not by itself tell an unset value from a real
// one. The specular, translucency and emissive colours are text and need parsing before they serve
// as numbers.
#define KVR_MATERIAL_FIELDS(X)                                  \
    X(I, int, MaterialID)                                       \
    X(B, bool, CanGoOnCursor)                                   \
    X(B, bool, UsesCIELabTileableDiffuse)                       \
    X(D, double, CieL)                                          \
    X(D, double, Ciea)                                          \
    X(D, double, Cieb)                                          \
    X(NI, NullType<int>, TiledDiffuseTextureFileID)             \
    X(NI, NullType<int>, TiledBumpTextureFileID)                \
    X(NI, NullType<int>, TiledSpecularTextureFileID)            \
    X(NI, NullType<int>, TiledReflectionIntensityTextureFileID) \
    X(NI, NullType<int>, TiledTranslucencyTextureFileID)        \
    X(NI, NullType<int>, TiledEmissiveTextureFileID)            \
    X(NI, NullType<int>, SpecificDiffuseTextureFileID)          \
    X(NI, NullType<int>, SpecificBumpTextureFileID)             \
    X(NI, NullType<int>, SpecificSpecularTextureFileID)         \
    X(NI, NullType<int>, SpecificReflectionIntensityTextureFileID) \
    X(NI, NullType<int>, SpecificTranslucencyTextureFileID)     \
    X(NI, NullType<int>, SpecificEmissiveTextureFileID)         \
    X(NI, NullType<int>, ReflectionTextureFileID)               \
    X(NS, NullType<Pyx::PString>, TiledSpecularColor)           \
    X(ND, NullType<double>, TiledSpecularExponent)              \
    X(ND, NullType<double>, TiledReflectionFactor)              \
    X(NS, NullType<Pyx::PString>, TiledTranslucencyColor)       \
    X(NS, NullType<Pyx::PString>, TiledEmissiveColor)           \
    X(NS, NullType<Pyx::PString>, SpecificSpecularColor)        \
    X(ND, NullType<double>, SpecificSpecularExponent)           \
    X(ND, NullType<double>, SpecificReflectionFactor)           \
    X(NS, NullType<Pyx::PString>, SpecificTranslucencyColor)    \
    X(NS, NullType<Pyx::PString>, SpecificEmissiveColor)        \
    X(ND, NullType<double>, OpacityFactor)                      \
    X(ND, NullType<double>, GlossinessFactor)                   \
    X(ND, NullType<double>, RefractionFactor)                   \
    X(ND, NullType<double>, TileableScalingFactorX)             \
    X(ND, NullType<double>, TileableScalingFactorY)             \
    X(B, bool, IsGeneric)                                       \
    X(I, int, VersionFactor)

// FileID is what a component's ConfigFileID refers to: KVRComponentName passes that id to
// GetFileInfo, gets this record back and has KVRCore::GetLoadablePath turn it into a path to
// parse. FileSize and SystemName can be null; the two resource database names cannot.
#define KVR_FILE_FIELDS(X)                               \
    X(I, int, FileID)                                    \
    X(S, Pyx::PString, PrimaryResourceDatabaseName)      \
    X(S, Pyx::PString, SecondaryResourceDatabaseName)    \
    X(S, Pyx::PString, Name)                             \
    X(NI, NullType<int>, FileSize)                       \
    X(I, int, FileTypeID)                                \
    X(NS, NullType<Pyx::PString>, SystemName)

// A component whose ConfigFileID is null has no configuration file to read a name or keywords
// from, so KVRComponentName gives an empty name for it and SearchCatalogue passes it over.
class KVRComponentInfo : public KVRInfo {
public:
    // The same fields can be filled from a database row or from an XML node. Both forms override
    // KVRInfo's, so code that holds a record by its base class can fill it without knowing which
    // kind it is.
    bool Init(KVRDBRecordset* recordset) override;
    bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override;
    bool UpdateInsert(KVRLocalQueryGroup* group) override;
    std::string Dump() const override;
    // Static, like GetPrimaryID, so that a query can be built before there is a record to ask.
    static const Pyx::PString& GetGetRecordSP();  // "GetComponent"
    static const Pyx::PString& GetPrimaryID();    // "ComponentID"
    KVR_COMPONENT_FIELDS(KVR_INFO_ACCESS)

private:
    KVR_COMPONENT_FIELDS(KVR_INFO_MEMBER)
};

class KVRMaterialInfo : public KVRInfo {
public:
    bool Init(KVRDBRecordset* recordset) override;
    bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override;
    bool UpdateInsert(KVRLocalQueryGroup* group) override;
    std::string Dump() const override;
    static const Pyx::PString& GetGetRecordSP();  // "GetMaterial"
    static const Pyx::PString& GetPrimaryID();    // "MaterialID"
    KVR_MATERIAL_FIELDS(KVR_INFO_ACCESS)

private:
    KVR_MATERIAL_FIELDS(KVR_INFO_MEMBER)
};

class KVRFileInfo : public KVRInfo {
public:
    bool Init(KVRDBRecordset* recordset) override;
    bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override;
    bool UpdateInsert(KVRLocalQueryGroup* group) override;
    std::string Dump() const override;
    static const Pyx::PString& GetGetRecordSP();  // "GetFile"
    static const Pyx::PString& GetPrimaryID();    // "FileID"
    KVR_FILE_FIELDS(KVR_INFO_ACCESS)

private:
    KVR_FILE_FIELDS(KVR_INFO_MEMBER)
};
