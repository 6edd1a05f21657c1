// Link and asset-type records: which components a component needs
// (KVRComponentDependencyInfo), which files it needs (KVRComponentFileInfo),
// and the asset types attached to components, materials and their slots. Each
// is identified by two columns (GetPrimaryID names both, joined by a comma).
// The two link kinds have no update: writing one whose pair exists succeeds
// without touching the database.
#pragma once

#include "KVRInfo.h"

#define KVR_LINK_CLASS(Class, FIELDS)                      \
    class Class : public KVRInfo {                         \
    public:                                                \
        bool Init(KVRDBRecordset* recordset) override;     \
        bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override; \
        bool UpdateInsert(KVRLocalQueryGroup* group) override; \
        std::string Dump() const override;                 \
        static const Pyx::PString& GetGetRecordSP();       \
        static const Pyx::PString& GetPrimaryID();         \
        FIELDS(KVR_INFO_ACCESS)                            \
    private:                                               \
        FIELDS(KVR_INFO_MEMBER)                            \
    };

#define KVR_COMPONENT_DEPENDENCY_FIELDS(X) \
    X(I, int, ComponentID)                 \
    X(I, int, DependentComponentID)
#define KVR_COMPONENT_FILE_FIELDS(X) \
    X(I, int, ComponentID)           \
    X(I, int, FileID)
#define KVR_COMPONENT_ASSET_TYPE_FIELDS(X) \
    X(I, int, ComponentID)                 \
    X(I, int, AssetTypeID)                 \
    X(NS, NullType<Pyx::PString>, StringSet)
#define KVR_MATERIAL_ASSET_TYPE_FIELDS(X) \
    X(I, int, MaterialID)                 \
    X(I, int, AssetTypeID)                \
    X(NS, NullType<Pyx::PString>, StringSet)
#define KVR_COMPONENT_SLOT_ASSET_TYPE_FIELDS(X) \
    X(I, int, ComponentSlotID)                  \
    X(I, int, AssetTypeID)                      \
    X(NS, NullType<Pyx::PString>, StringSet)    \
    X(B, bool, Recommended)
#define KVR_MATERIAL_SLOT_ASSET_TYPE_FIELDS(X) \
    X(I, int, MaterialSlotID)                  \
    X(I, int, AssetTypeID)                     \
    X(NS, NullType<Pyx::PString>, StringSet)   \
    X(B, bool, Recommended)

// "GetComponentDependency", "ComponentID,DependentComponentID"
KVR_LINK_CLASS(KVRComponentDependencyInfo, KVR_COMPONENT_DEPENDENCY_FIELDS)
// "GetComponentFile", "ComponentID,FileID"
KVR_LINK_CLASS(KVRComponentFileInfo, KVR_COMPONENT_FILE_FIELDS)
// "GetComponentAssetType", "ComponentID,AssetTypeID"
KVR_LINK_CLASS(KVRComponentAssetTypeInfo, KVR_COMPONENT_ASSET_TYPE_FIELDS)
// "GetMaterialAssetType", "MaterialID,AssetTypeID"
KVR_LINK_CLASS(KVRMaterialAssetTypeInfo, KVR_MATERIAL_ASSET_TYPE_FIELDS)
// "GetComponentSlotAssetType", "ComponentSlotID,AssetTypeID"
KVR_LINK_CLASS(KVRComponentSlotAssetTypeInfo, KVR_COMPONENT_SLOT_ASSET_TYPE_FIELDS)
// "GetMaterialSlotAssetType", "MaterialSlotID,AssetTypeID"
KVR_LINK_CLASS(KVRMaterialSlotAssetTypeInfo, KVR_MATERIAL_SLOT_ASSET_TYPE_FIELDS)
