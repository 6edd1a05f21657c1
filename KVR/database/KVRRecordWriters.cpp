// The query group's record writers: one insert and (for most kinds) one
// update per record kind, each binding the record's values in its
// statement's placeholder order. A writer that fails announces the record kind
// with DatabaseInsertFailed / DatabaseUpdateFailed and returns false; it rolls
// nothing back itself (a batch does).
#include "KVR/core/KVRAppMsg.h"
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "KVRAssetInfo.h"
#include "KVRLinkInfo.h"
#include "KVRSlotInfo.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

// Announces a failed write on the main thread's next pump, whichever thread wrote.
void SendWriteFailed(bool insert, const char16_t* recordKind) {
    // Static storage keeps this address valid after the function returns, which matters because
    // the event is deferred. All failures share the one object, so it identifies this place in the
    // code and not the writer that failed.
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    // The two message classes are different pointer types, so one branch is cast to the common
    // base for the conditional expression to have a type.
    Pyx::EventMsgBase* payload = insert ? static_cast<Pyx::EventMsgBase*>(new KVRAppMsgDatabaseInsertFailed(recordKind))
                                        : new KVRAppMsgDatabaseUpdateFailed(recordKind);
    Pyx::EventSystem::GetSingleton()->SendEvent(*payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    // Gives up the reference that came with new. It has to stay after SendEvent, and the payload
    // must not be used below it.
    payload->ReleaseReference();
}

}  // namespace

// Shared path of the inserts and updates: find the statement by name, let bind fill its
// placeholders, run it, reset it. Only an exception counts as failure, so an update whose key
// matches no row still returns true. The insert flag merely picks which failure message is sent;
// the statement itself is chosen by queryName alone.
template <class R, class Bind>
bool KVRLocalQueryGroupSQLite::Write(const char16_t* queryName, const char16_t* recordKind, bool insert,
                                     const R& record, Bind bind) {
    // Declared first and so destroyed last: it spans the lookup, the binding, the execution and
    // the reset on both the success and the failure path.
    KVRDatabaseDetail::BarrierGuard guard;
    KVRDBCommand* command = GetCommand(Pyx::PString(queryName));
    try {
        // An unknown name is thrown so that it takes the same path as a failed binding or
        // execution. This is why the handler has to test command for null before resetting it.
        if (!command) throw std::runtime_error("no such statement");
        bind(*command, record);
        command->ExecuteNonQuery();
        command->Reset();
        return true;
    } catch (const std::exception&) {
        // Without a core no message is sent, but the caller still gets false.
        if (GetCore()) SendWriteFailed(insert, recordKind);
        // The command is looked up by name again for the next record, so it must be reset after a
        // failure too, or the next write would start from a half-used statement.
        if (command) command->Reset();
        return false;
    }
}

namespace {

// Fills placeholders 1 to 27, counted from 1, for both the insert and the update. The numbers must
// match both SQL texts, and UpdateComponent puts its key at 28, so an added column means changing
// both statements and moving that key.
void BindComponent(KVRDBCommand& c, const KVRComponentInfo& r) {
    c.SetInt(1, r.GetComponentID());
    c.SetInt(2, r.GetMeshFileID());
    c.SetString(3, r.GetPropertiesConfigData());
    c.SetBool(4, r.GetIsSubComponentOnly());
    c.SetBool(5, r.GetIsSlotOption());
    c.SetString(6, r.GetObjectPluginUID());
    c.SetInt(7, r.GetComponentClassificationID());
    c.SetBool(8, r.GetCanGoOnCursor());
    c.SetInt(9, r.GetIsHorizontalSurface());
    c.SetInt(10, r.GetIsVerticalSurface());
    // The vertical value comes before the horizontal one here, the reverse of the surface pair at
    // 9 and 10. All four are bound as integers, so a swap would raise no type error.
    c.SetInt(11, r.GetCanSitOnVerticalSurface());
    c.SetInt(12, r.GetCanSitOnHorizontalSurface());
    c.SetInt(13, r.GetHorizontalSurfaceRuleID());
    c.SetDouble(14, r.GetDefaultWallHeight());
    c.SetDouble(15, r.GetDragHeight());
    c.SetBool(16, r.GetAlignToSurfaceNormal());
    c.SetBool(17, r.GetCanFlip());
    c.SetInt(18, r.GetConfigFileID());
    c.SetDouble(19, r.GetBoxCentreX());
    c.SetDouble(20, r.GetBoxCentreY());
    c.SetDouble(21, r.GetBoxCentreZ());
    c.SetDouble(22, r.GetBoxExtentsX());
    c.SetDouble(23, r.GetBoxExtentsY());
    c.SetDouble(24, r.GetBoxExtentsZ());
    c.SetInt(25, r.GetVersionFactor());
    c.SetBool(26, r.GetCanWalkOn());
    c.SetInt(27, r.GetCollisionRuleID());
}

// Fills placeholders 1 to 36 for both the insert and the update, which adds its key at 37. Getter
// and number have to be kept in step by hand, since neighbouring values often share a type and a
// slip would store a value in the wrong column without an error.
void BindMaterial(KVRDBCommand& c, const KVRMaterialInfo& r) {
    c.SetInt(1, r.GetMaterialID());
    c.SetBool(2, r.GetCanGoOnCursor());
    c.SetBool(3, r.GetUsesCIELabTileableDiffuse());
    c.SetDouble(4, r.GetCieL());
    c.SetDouble(5, r.GetCiea());
    c.SetDouble(6, r.GetCieb());
    // The thirteen texture ids take 7 to 19, in the same order as the list in
    // GetMaterialTextureFiles. Each specific texture sits six places after its tiled counterpart:
    // diffuse is 7 and 13, emissive 12 and 18. A texture kind added here has to be added to that
    // list as well, or its file will not be reported.
    c.SetInt(7, r.GetTiledDiffuseTextureFileID());
    c.SetInt(8, r.GetTiledBumpTextureFileID());
    c.SetInt(9, r.GetTiledSpecularTextureFileID());
    c.SetInt(10, r.GetTiledReflectionIntensityTextureFileID());
    c.SetInt(11, r.GetTiledTranslucencyTextureFileID());
    c.SetInt(12, r.GetTiledEmissiveTextureFileID());
    c.SetInt(13, r.GetSpecificDiffuseTextureFileID());
    c.SetInt(14, r.GetSpecificBumpTextureFileID());
    c.SetInt(15, r.GetSpecificSpecularTextureFileID());
    c.SetInt(16, r.GetSpecificReflectionIntensityTextureFileID());
    c.SetInt(17, r.GetSpecificTranslucencyTextureFileID());
    c.SetInt(18, r.GetSpecificEmissiveTextureFileID());
    c.SetInt(19, r.GetReflectionTextureFileID());
    // Tiled values take 20 to 24 and the specific ones repeat the same pattern at 25 to 29, five
    // places on. Colours are bound as text, exponents and factors as doubles, so the types
    // alternate within each group.
    c.SetString(20, r.GetTiledSpecularColor());
    c.SetDouble(21, r.GetTiledSpecularExponent());
    c.SetDouble(22, r.GetTiledReflectionFactor());
    c.SetString(23, r.GetTiledTranslucencyColor());
    c.SetString(24, r.GetTiledEmissiveColor());
    c.SetString(25, r.GetSpecificSpecularColor());
    c.SetDouble(26, r.GetSpecificSpecularExponent());
    c.SetDouble(27, r.GetSpecificReflectionFactor());
    c.SetString(28, r.GetSpecificTranslucencyColor());
    c.SetString(29, r.GetSpecificEmissiveColor());
    c.SetDouble(30, r.GetOpacityFactor());
    c.SetDouble(31, r.GetGlossinessFactor());
    c.SetDouble(32, r.GetRefractionFactor());
    c.SetDouble(33, r.GetTileableScalingFactorX());
    c.SetDouble(34, r.GetTileableScalingFactorY());
    c.SetBool(35, r.GetIsGeneric());
    c.SetInt(36, r.GetVersionFactor());
}

// Fills placeholders 1 to 7 for both statements; the update's key follows at 8.
void BindFile(KVRDBCommand& c, const KVRFileInfo& r) {
    c.SetInt(1, r.GetFileID());
    c.SetString(2, r.GetPrimaryResourceDatabaseName());
    c.SetString(3, r.GetSecondaryResourceDatabaseName());
    c.SetString(4, r.GetName());
    c.SetInt(5, r.GetFileSize());
    c.SetInt(6, r.GetFileTypeID());
    c.SetString(7, r.GetSystemName());
}

// Fills placeholders 1 to 9 for both statements; the update's key follows at 10. The first six
// match BindMaterialSlot, but from 7 on the two layouts differ, so the binders are not
// interchangeable.
void BindComponentSlot(KVRDBCommand& c, const KVRComponentSlotInfo& r) {
    c.SetInt(1, r.GetComponentSlotID());
    c.SetInt(2, r.GetComponentID());
    c.SetInt(3, r.GetSlotOrder());
    c.SetString(4, r.GetSystemName());
    c.SetString(5, r.GetGroupName());
    c.SetBool(6, r.GetEditable());
    c.SetBool(7, r.GetAllowsEmpty());
    c.SetInt(8, r.GetDefaultComponentID());
    c.SetBool(9, r.GetFlipped());
}

// Fills placeholders 1 to 11 for both statements; the update's key follows at 12. As updates bind
// through here too, updating a slot also sets its last two values to 0, whatever the row held
// before.
void BindMaterialSlot(KVRDBCommand& c, const KVRMaterialSlotInfo& r) {
    c.SetInt(1, r.GetMaterialSlotID());
    c.SetInt(2, r.GetComponentID());
    c.SetInt(3, r.GetSlotOrder());
    c.SetString(4, r.GetSystemName());
    c.SetString(5, r.GetGroupName());
    c.SetBool(6, r.GetEditable());
    c.SetInt(7, r.GetDefaultMaterialID());
    c.SetInt(8, r.GetDefaultUniqueMaterialID());
    c.SetBool(9, r.GetHasPlanarReflection());
    // The planar-reflection height and priority are always written as 0.
    c.SetInt(10, 0);
    c.SetInt(11, 0);
}

// Common start of the four asset-type links. The owner id is passed separately because each record
// kind has its own getter for it. Placeholders from 4 on belong to the caller: the recommended
// flag for slot links, then the key for updates.
template <class R>
void BindTypeOf(KVRDBCommand& c, int owner, const R& r) {
    c.SetInt(1, owner);
    c.SetInt(2, r.GetAssetTypeID());
    c.SetString(3, r.GetStringSet());
}

}  // namespace

// ---- inserts

bool KVRLocalQueryGroupSQLite::InsertComponentDependency(const KVRComponentDependencyInfo& record) {
    // The direction matters: a row (1, 2) says that component 1 depends on component 2. Both
    // columns together are the whole link, and this kind has no update writer.
    return Write(u"InsertComponentDependency", u"ComponentDependency", true, record, [](KVRDBCommand& c, auto& r) {
        c.SetInt(1, r.GetComponentID());
        c.SetInt(2, r.GetDependentComponentID());
    });
}

// Like a dependency, a bare pair of ids without an update writer: (1, 11) links file 11 to
// component 1.
bool KVRLocalQueryGroupSQLite::InsertComponentFile(const KVRComponentFileInfo& record) {
    return Write(u"InsertComponentFile", u"ComponentFile", true, record, [](KVRDBCommand& c, auto& r) {
        c.SetInt(1, r.GetComponentID());
        c.SetInt(2, r.GetFileID());
    });
}

bool KVRLocalQueryGroupSQLite::InsertComponent(const KVRComponentInfo& record) {
    // The first name selects the statement, while the second is only the record kind carried by a
    // failure message.
    return Write(u"InsertComponent", u"Component", true, record, BindComponent);
}

bool KVRLocalQueryGroupSQLite::InsertComponentSlot(const KVRComponentSlotInfo& record) {
    return Write(u"InsertComponentSlot", u"ComponentSlot", true, record, BindComponentSlot);
}

bool KVRLocalQueryGroupSQLite::InsertFile(const KVRFileInfo& record) {
    return Write(u"InsertFile", u"File", true, record, BindFile);
}

bool KVRLocalQueryGroupSQLite::InsertMaterial(const KVRMaterialInfo& record) {
    return Write(u"InsertMaterial", u"Material", true, record, BindMaterial);
}

bool KVRLocalQueryGroupSQLite::InsertMaterialSlot(const KVRMaterialSlotInfo& record) {
    return Write(u"InsertMaterialSlot", u"MaterialSlot", true, record, BindMaterialSlot);
}

bool KVRLocalQueryGroupSQLite::InsertComponentAssetType(const KVRComponentAssetTypeInfo& record) {
    // The lambda supplies the owner id, here the component's, since BindTypeOf cannot know which
    // getter to call.
    return Write(u"InsertComponentAssetType", u"ComponentAssetType", true, record,
                 [](KVRDBCommand& c, auto& r) { BindTypeOf(c, r.GetComponentID(), r); });
}

bool KVRLocalQueryGroupSQLite::InsertMaterialAssetType(const KVRMaterialAssetTypeInfo& record) {
    return Write(u"InsertMaterialAssetType", u"MaterialAssetType", true, record,
                 [](KVRDBCommand& c, auto& r) { BindTypeOf(c, r.GetMaterialID(), r); });
}

bool KVRLocalQueryGroupSQLite::InsertComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) {
    return Write(u"InsertComponentSlotAssetType", u"ComponentSlotAssetType", true, record,
                 [](KVRDBCommand& c, auto& r) {
                     BindTypeOf(c, r.GetComponentSlotID(), r);
                     // Slot links carry one value more than component and material links, placed
                     // directly after the three common ones.
                     c.SetBool(4, r.GetRecommended());
                 });
}

bool KVRLocalQueryGroupSQLite::InsertMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) {
    return Write(u"InsertMaterialSlotAssetType", u"MaterialSlotAssetType", true, record,
                 [](KVRDBCommand& c, auto& r) {
                     BindTypeOf(c, r.GetMaterialSlotID(), r);
                     c.SetBool(4, r.GetRecommended());
                 });
}

// ---- updates: every column from the record, the row found by the record's key

bool KVRLocalQueryGroupSQLite::UpdateComponent(const KVRComponentInfo& record) {
    // The id is bound twice, at 1 as a column value and at 28 to find the row: for component 7
    // both are 7. The update therefore cannot renumber a component, because a changed id would
    // look for a different row.
    return Write(u"UpdateComponent", u"Component", false, record, [](KVRDBCommand& c, auto& r) {
        BindComponent(c, r);
        c.SetInt(28, r.GetComponentID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateComponentSlot(const KVRComponentSlotInfo& record) {
    // Only the slot id finds the row. The component id is an ordinary column here, so an update
    // can move a slot to another component.
    return Write(u"UpdateComponentSlot", u"ComponentSlot", false, record, [](KVRDBCommand& c, auto& r) {
        BindComponentSlot(c, r);
        c.SetInt(10, r.GetComponentSlotID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateFile(const KVRFileInfo& record) {
    return Write(u"UpdateFile", u"File", false, record, [](KVRDBCommand& c, auto& r) {
        BindFile(c, r);
        c.SetInt(8, r.GetFileID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateMaterial(const KVRMaterialInfo& record) {
    return Write(u"UpdateMaterial", u"Material", false, record, [](KVRDBCommand& c, auto& r) {
        BindMaterial(c, r);
        // The key comes after the 36 shared values, so this number has to move whenever
        // BindMaterial gains or loses one.
        c.SetInt(37, r.GetMaterialID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateMaterialSlot(const KVRMaterialSlotInfo& record) {
    return Write(u"UpdateMaterialSlot", u"MaterialSlot", false, record, [](KVRDBCommand& c, auto& r) {
        BindMaterialSlot(c, r);
        c.SetInt(12, r.GetMaterialSlotID());
    });
}

// The row is found by the pair of component and asset type, so both ids are bound twice and only
// the string set can change. Component 3 with type 40 binds 3, 40, the string set, then 3 and 40
// again.
bool KVRLocalQueryGroupSQLite::UpdateComponentAssetType(const KVRComponentAssetTypeInfo& record) {
    return Write(u"UpdateComponentAssetType", u"ComponentAssetType", false, record, [](KVRDBCommand& c, auto& r) {
        BindTypeOf(c, r.GetComponentID(), r);
        c.SetInt(4, r.GetComponentID());
        c.SetInt(5, r.GetAssetTypeID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateMaterialAssetType(const KVRMaterialAssetTypeInfo& record) {
    return Write(u"UpdateMaterialAssetType", u"MaterialAssetType", false, record, [](KVRDBCommand& c, auto& r) {
        BindTypeOf(c, r.GetMaterialID(), r);
        c.SetInt(4, r.GetMaterialID());
        c.SetInt(5, r.GetAssetTypeID());
    });
}

bool KVRLocalQueryGroupSQLite::UpdateComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) {
    return Write(u"UpdateComponentSlotAssetType", u"ComponentSlotAssetType", false, record,
                 [](KVRDBCommand& c, auto& r) {
                     BindTypeOf(c, r.GetComponentSlotID(), r);
                     c.SetBool(4, r.GetRecommended());
                     // The recommended flag occupies 4, so the key pair starts one place later
                     // than in the component and material links. The flag and the string set are
                     // the values an update can change.
                     c.SetInt(5, r.GetComponentSlotID());
                     c.SetInt(6, r.GetAssetTypeID());
                 });
}

bool KVRLocalQueryGroupSQLite::UpdateMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) {
    return Write(u"UpdateMaterialSlotAssetType", u"MaterialSlotAssetType", false, record,
                 [](KVRDBCommand& c, auto& r) {
                     BindTypeOf(c, r.GetMaterialSlotID(), r);
                     c.SetBool(4, r.GetRecommended());
                     // Same layout as the component slot link, with the material slot's id as the
                     // owner at both 1 and 5.
                     c.SetInt(5, r.GetMaterialSlotID());
                     c.SetInt(6, r.GetAssetTypeID());
                 });
}
