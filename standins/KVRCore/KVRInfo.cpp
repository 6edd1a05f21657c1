/*
 * Holds the bodies shared by the database records: reading fields from a recordset row or an XML
 * node, printing them as text, and storing a record in the local database. The record classes are
 * stamped out by two macros, one for the query and key names and one that expands a field list
 * into the two Init methods and Dump. Storing goes through UpdateInsertByKey: each UpdateInsert
 * hands it the record's own query name, its key and the group's writers, and it looks the key up
 * before it picks a writer. The query name therefore serves as the lookup that decides between
 * update and insert.
 */
#include "KVRInfo.h"

#include "KVRAssetInfo.h"
#include "KVRLinkInfo.h"
#include "KVRLocalQueryGroup.h"
#include "KVRSlotInfo.h"
#include "KVRXMLDocument.h"
#include "KVRMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <exception>
#include <memory>

// ---------------------------------------------------------------- field helpers

namespace KVRInfoFields {

// The type of `v` picks the recordset getter, so a caller gives just the column and the
// destination. A field changed from int to NullType<int> needs no change where it is read.
void Read(KVRDBRecordset* rs, const Pyx::PString& col, int& v) { rs->GetValueInt(col, v); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<int>& v) { rs->GetValueInt(col, v); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, bool& v) { rs->GetValueBool(col, v); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, double& v) { rs->GetValueDouble(col, v); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<double>& v) { rs->GetValueDouble(col, v); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, Pyx::PString& v) { rs->GetValueString(col, v, false); }
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<Pyx::PString>& v) {
    rs->GetValueString(col, v, false);
}

// Each overload appends one "name=value;" item to `out` and leaves what is there, so calls in a
// row build one line: FileID 12 gives "FileID=12;", and a null one "FileID=null;".
void Dump(std::string& out, const char* name, int v) { out += Pyx::StrFormatA("%s=%d;", name, v); }
void Dump(std::string& out, const char* name, const NullType<int>& v) {
    out += v.IsNull() ? Pyx::StrFormatA("%s=null;", name) : Pyx::StrFormatA("%s=%d;", name, v.GetValue());
}
void Dump(std::string& out, const char* name, bool v) { out += Pyx::StrFormatA("%s=%s;", name, v ? "true" : "false"); }
void Dump(std::string& out, const char* name, double v) { out += Pyx::StrFormatA("%s=%.17g;", name, v); }
void Dump(std::string& out, const char* name, const NullType<double>& v) {
    out += v.IsNull() ? Pyx::StrFormatA("%s=null;", name) : Pyx::StrFormatA("%s=%.17g;", name, v.GetValue());
}
void Dump(std::string& out, const char* name, const Pyx::PString& v) {
    out += name;
    out += v.IsNull() ? "=<none>;" : "='" + Pyx::Utf16ToUtf8(v.View()) + "';";
}
void Dump(std::string& out, const char* name, const NullType<Pyx::PString>& v) {
    if (v.IsNull()) {
        out += Pyx::StrFormatA("%s=null;", name);
    } else {
        Dump(out, name, v.GetValue());
    }
}

}  // namespace KVRInfoFields

// ---------------------------------------------------------------- KVRInfo

const Pyx::PString& KVRInfo::GetGetRecordSP() {
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid. The language makes this initialisation happen once even when threads arrive together.
    static const Pyx::PString s(u"GetInfo");
    return s;
}

const Pyx::PString& KVRInfo::GetPrimaryID() {
    static const Pyx::PString s(u"");
    return s;
}

// Looks the key up with `query`, then calls `insert` when no row is found or `update` when one is.
// An empty `update` means that an existing row is enough: nothing is written and the result is
// true. A failed lookup and a writer that returns false both end in false and the error event; a
// null group returns false before either, with no event.
bool KVRInfo::UpdateInsertByKey(KVRLocalQueryGroup* group, const Pyx::PString& query, int id1, const int* id2,
                                const std::function<bool()>& update, const std::function<bool()>& insert) {
    if (!group) return false;
    // Held from before the lookup until after the write, so the answer to "is it there" and the
    // write that rests on it fall within one hold.
    KVRLocalQueryGroup::BarrierGuard barrier;
    bool exists = false;
    // Kept apart from `exists`: false here means the lookup gave no answer, which must not be
    // taken for "no such row", or a failed query would lead to an insert of a key that may be
    // there already.
    bool checked = false;
    KVRDBCommand* command = group->GetCommand(query);
    if (command) {
        std::unique_ptr<KVRDBRecordset> rs;
        try {
            command->SetInt(1, id1);
            // Parameters count from 1. The second is bound just for records with a two-part key,
            // whose query must take the ids in the same order.
            if (id2) command->SetInt(2, *id2);
            rs.reset(command->ExecuteReader());
            if (rs) {
                exists = rs->Read();
                // Set after Read has returned, so an exception from Read leaves it false.
                checked = true;
            }
        } catch (const std::exception&) {
            checked = false;
        }
        // The reader goes before its command is reset, and both before the write, so the lookup is
        // over by then. Standing after the catch, this also runs when the lookup threw, and leaves
        // the command ready for its next use.
        rs.reset();
        command->Reset();
    }
    bool result = false;
    if (checked) {
        if (exists) {
            result = update ? update() : true;
        } else {
            result = insert();
        }
    }
    // Released before the event is sent, so the barrier is not held while the event system works.
    barrier.Unlock();
    // The application hears of a record the database would not take (on whichever thread
    // wrote it; the event reaches the main thread). The text is the notification key the
    // user sees.
    if (!result) {
        static const Pyx::PString key(u"UNABLETOWRITETOLOCALDATABASE");
        // Static because the send is deferred: the pointer passed below stays valid after this
        // method has returned.
        static Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventObsolescence* const noKey = nullptr;
        KVRMsgDatabaseError message(key);
        // Without an event system the failure is told by the return value alone.
        if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
            events->SendEvent(message, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    }
    return result;
}

// ---------------------------------------------------------------- KVRValueInfo

const Pyx::PString& KVRValueInfo::GetPrimaryID() {
    static const Pyx::PString s(u"Value");
    return s;
}

// Reads the first column by position, whatever its name, so it suits any query that yields one
// number. A null becomes 0, and the two cannot be told apart afterwards. It does not step the
// recordset to a row itself.
bool KVRValueInfo::Init(KVRDBRecordset* recordset) {
    NullType<int> value;
    recordset->GetValueInt(0, value);
    m_Value = value.IsNull() ? 0 : value.GetValue();
    return true;
}

std::string KVRValueInfo::Dump() const {
    std::string out;
    KVRInfoFields::Dump(out, "Value", m_Value);
    return out;
}

// ---------------------------------------------------------------- record classes

#define KVR_INFO_NAMES(Class, sp, primary)                 \
    const Pyx::PString& Class::GetGetRecordSP() {          \
        static const Pyx::PString s(sp);                   \
        return s;                                          \
    }                                                      \
    const Pyx::PString& Class::GetPrimaryID() {            \
        static const Pyx::PString s(primary);              \
        return s;                                          \
    }

// FIELDS is a macro that takes a macro: the same list is expanded to read columns, read XML and
// dump, so a field added to the list reaches all three. The XML form checks the node and its keys
// before it touches a field, so a refused node leaves the record as it was. GetPrimaryID comes
// from KVR_INFO_NAMES, so a class needs both macros.
#define KVR_INFO_BODY(Class, FIELDS)                       \
    bool Class::Init(KVRDBRecordset* recordset) {          \
        FIELDS(KVR_INFO_READ)                              \
        return true;                                       \
    }                                                      \
    bool Class::Init(const Pyx::AutoReference<KVRXMLNode>& node) { \
        if (!node || !KVRInfoFields::HasXmlKeys(*node, GetPrimaryID())) return false; \
        FIELDS(KVR_INFO_READ_XML)                          \
        return true;                                       \
    }                                                      \
    std::string Class::Dump() const {                      \
        std::string out;                                   \
        FIELDS(KVR_INFO_DUMP)                              \
        return out;                                        \
    }

// The first text is the query UpdateInsert runs, the second the key column. Two-part keys are
// joined by a comma in the order their ids are bound: for "ComponentID,FileID" parameter 1 is the
// component and 2 the file.
KVR_INFO_NAMES(KVRComponentInfo, u"GetComponent", u"ComponentID")
KVR_INFO_BODY(KVRComponentInfo, KVR_COMPONENT_FIELDS)
KVR_INFO_NAMES(KVRMaterialInfo, u"GetMaterial", u"MaterialID")
KVR_INFO_BODY(KVRMaterialInfo, KVR_MATERIAL_FIELDS)
KVR_INFO_NAMES(KVRFileInfo, u"GetFile", u"FileID")
KVR_INFO_BODY(KVRFileInfo, KVR_FILE_FIELDS)
KVR_INFO_NAMES(KVRComponentSlotInfo, u"GetComponentSlot", u"ComponentSlotID")
KVR_INFO_BODY(KVRComponentSlotInfo, KVR_COMPONENT_SLOT_FIELDS)
KVR_INFO_NAMES(KVRMaterialSlotInfo, u"GetMaterialSlot", u"MaterialSlotID")
KVR_INFO_BODY(KVRMaterialSlotInfo, KVR_MATERIAL_SLOT_FIELDS)
KVR_INFO_NAMES(KVRComponentDependencyInfo, u"GetComponentDependency", u"ComponentID,DependentComponentID")
KVR_INFO_BODY(KVRComponentDependencyInfo, KVR_COMPONENT_DEPENDENCY_FIELDS)
KVR_INFO_NAMES(KVRComponentFileInfo, u"GetComponentFile", u"ComponentID,FileID")
KVR_INFO_BODY(KVRComponentFileInfo, KVR_COMPONENT_FILE_FIELDS)
KVR_INFO_NAMES(KVRComponentAssetTypeInfo, u"GetComponentAssetType", u"ComponentID,AssetTypeID")
KVR_INFO_BODY(KVRComponentAssetTypeInfo, KVR_COMPONENT_ASSET_TYPE_FIELDS)
KVR_INFO_NAMES(KVRMaterialAssetTypeInfo, u"GetMaterialAssetType", u"MaterialID,AssetTypeID")
KVR_INFO_BODY(KVRMaterialAssetTypeInfo, KVR_MATERIAL_ASSET_TYPE_FIELDS)
KVR_INFO_NAMES(KVRComponentSlotAssetTypeInfo, u"GetComponentSlotAssetType", u"ComponentSlotID,AssetTypeID")
KVR_INFO_BODY(KVRComponentSlotAssetTypeInfo, KVR_COMPONENT_SLOT_ASSET_TYPE_FIELDS)
KVR_INFO_NAMES(KVRMaterialSlotAssetTypeInfo, u"GetMaterialSlotAssetType", u"MaterialSlotID,AssetTypeID")
KVR_INFO_BODY(KVRMaterialSlotAssetTypeInfo, KVR_MATERIAL_SLOT_ASSET_TYPE_FIELDS)

// UpdateInsert: look the key up with the record's own one-record query, then
// update or insert through the group's writers.

bool KVRComponentInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    // The lambdas use `g` unchecked; they run after UpdateInsertByKey has refused a null group,
    // and before this call returns, so capturing by reference holds.
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_ComponentID, nullptr, [&] { return g->UpdateComponent(*this); },
        [&] { return g->InsertComponent(*this); });
}

bool KVRMaterialInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_MaterialID, nullptr, [&] { return g->UpdateMaterial(*this); },
        [&] { return g->InsertMaterial(*this); });
}

bool KVRFileInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_FileID, nullptr, [&] { return g->UpdateFile(*this); },
        [&] { return g->InsertFile(*this); });
}

// The slot's own id is the whole key, so a slot is found whatever its other fields say.
bool KVRComponentSlotInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_ComponentSlotID, nullptr, [&] { return g->UpdateComponentSlot(*this); },
        [&] { return g->InsertComponentSlot(*this); });
}

bool KVRMaterialSlotInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_MaterialSlotID, nullptr, [&] { return g->UpdateMaterialSlot(*this); },
        [&] { return g->InsertMaterialSlot(*this); });
}

// No update writer: storing the same pair twice inserts it once, and the second call returns true
// without writing.
bool KVRComponentDependencyInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(g, GetGetRecordSP(), m_ComponentID, &m_DependentComponentID, nullptr,
                             [&] { return g->InsertComponentDependency(*this); });
}

// As with dependencies, a pair already there is left untouched and counts as stored.
bool KVRComponentFileInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(g, GetGetRecordSP(), m_ComponentID, &m_FileID, nullptr,
                             [&] { return g->InsertComponentFile(*this); });
}

// Unlike the two links above, this one has an update writer, so an existing pair is written again
// from the record.
bool KVRComponentAssetTypeInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_ComponentID, &m_AssetTypeID, [&] { return g->UpdateComponentAssetType(*this); },
        [&] { return g->InsertComponentAssetType(*this); });
}

bool KVRMaterialAssetTypeInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_MaterialID, &m_AssetTypeID, [&] { return g->UpdateMaterialAssetType(*this); },
        [&] { return g->InsertMaterialAssetType(*this); });
}

bool KVRComponentSlotAssetTypeInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_ComponentSlotID, &m_AssetTypeID,
        [&] { return g->UpdateComponentSlotAssetType(*this); },
        [&] { return g->InsertComponentSlotAssetType(*this); });
}

// The asset type is half of the key: after a change of m_AssetTypeID this looks for the new pair
// and inserts it if absent, and nothing here removes the row of the old pair.
bool KVRMaterialSlotAssetTypeInfo::UpdateInsert(KVRLocalQueryGroup* g) {
    return UpdateInsertByKey(
        g, GetGetRecordSP(), m_MaterialSlotID, &m_AssetTypeID,
        [&] { return g->UpdateMaterialSlotAssetType(*this); },
        [&] { return g->InsertMaterialSlotAssetType(*this); });
}
