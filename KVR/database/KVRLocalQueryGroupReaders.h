// The query group's record keys and record readers, written once over the
// record class. Included by the group's own sources (and tests).
//
// Record key: GetGetRecordSP + GetPrimaryID + id [+ "-" + id2] (KVRValueInfo
// uses KVRInfo's GetGetRecordSP). A row key is the record key of the record a
// result row describes, its id or ids read from the columns GetPrimaryID
// names, so a record read alone and the same record read in a list are one
// record-cache entry.
//
// ReadInfoByID answers one record by id: from the record cache when asked and
// caching, else from the class's one-record query (the record passed in is
// emptied first, so it never answers with another id's record).
// ReadInfoArray / ReadInfoArrayByQuery / ReadInfoArrayBySQL append a list's
// records to the caller's list, through the list cache under the array key and
// the record cache under each row key. A failed execution is false and caches
// nothing. A failure while reading rows is false, the core is told
// "UNABLETOREADFROMLOCALDATABASE", and the records read before it stay in the
// caller's list. Every reader holds barrierLQG throughout.
#pragma once

#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVRCore.h"
#include "KVRInfoCache.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace KVRDatabaseDetail {

using BarrierGuard = KVRLocalQueryGroup::BarrierGuard;

// A record key's text, built without a heap allocation.
class InfoKeyText {
public:
    void Append(std::u16string_view part) {
        if (part.size() > sizeof(text_) / sizeof(text_[0]) - length_) throw std::length_error("record key too long");
        for (char16_t c : part) text_[length_++] = c;
    }
    void push_back(char16_t c) { Append(std::u16string_view(&c, 1)); }
    std::u16string_view View() const { return std::u16string_view(text_, length_); }

private:
    char16_t text_[160];
    std::size_t length_ = 0;
};

// Signed decimal, no fill, no grouping.
template <class Out>
void AppendDecimal(Out& out, int value) {
    char16_t digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out.push_back(u'-');
    while (n > 0) out.push_back(digits[--n]);
}

inline void TellCoreReadFailed() {
    if (KVRCore* core = GetCore()) {
        static const Pyx::PString key(u"UNABLETOREADFROMLOCALDATABASE");
        core->SendDatabaseErrorMessage(key);
    }
}

// GetPrimaryID split at its first comma, interned once per class.
template <class T>
struct PrimaryColumns {
    Pyx::PString first;
    Pyx::PString second;  // null handle for a one-column key
    PrimaryColumns() {
        const std::u16string_view p = T::GetPrimaryID().View();
        const std::size_t comma = p.find(u',');
        if (comma == std::u16string_view::npos) {
            first = Pyx::PString(p.data() ? p.data() : u"", static_cast<uint32_t>(p.size()));
        } else {
            first = Pyx::PString(p.data(), static_cast<uint32_t>(comma));
            second = Pyx::PString(p.data() + comma + 1, static_cast<uint32_t>(p.size() - comma - 1));
        }
    }
    static const PrimaryColumns& Get() {
        static const PrimaryColumns columns;
        return columns;
    }
};

}  // namespace KVRDatabaseDetail

// ---------------------------------------------------------------- keys

template <class T>
KVRDatabaseDetail::InfoKeyText KVRLocalQueryGroupSQLite::MakeInfoKeyText(int id1, const int* id2) {
    KVRDatabaseDetail::InfoKeyText key;
    key.Append(T::GetGetRecordSP().View());
    key.Append(T::GetPrimaryID().View());
    KVRDatabaseDetail::AppendDecimal(key, id1);
    if (id2) {
        key.push_back(u'-');
        KVRDatabaseDetail::AppendDecimal(key, *id2);
    }
    return key;
}

template <class T>
Pyx::PString KVRLocalQueryGroupSQLite::MakeInfoKey(int id) {
    const auto text = MakeInfoKeyText<T>(id, nullptr);
    return Pyx::PString(text.View().data(), static_cast<uint32_t>(text.View().size()));
}

template <class T>
Pyx::PString KVRLocalQueryGroupSQLite::MakeInfoKey(int id1, int id2) {
    const auto text = MakeInfoKeyText<T>(id1, &id2);
    return Pyx::PString(text.View().data(), static_cast<uint32_t>(text.View().size()));
}

template <class T>
KVRDatabaseDetail::InfoKeyText KVRLocalQueryGroupSQLite::MakeRowInfoKeyText(KVRDBRecordset* recordset) {
    KVRDatabaseDetail::BarrierGuard guard;
    const auto& columns = KVRDatabaseDetail::PrimaryColumns<T>::Get();
    int first = 0;
    recordset->GetValueInt(columns.first, first);
    if (columns.second.IsNull()) return MakeInfoKeyText<T>(first, nullptr);
    int second = 0;
    recordset->GetValueInt(columns.second, second);
    return MakeInfoKeyText<T>(first, &second);
}

template <class T>
Pyx::PString KVRLocalQueryGroupSQLite::MakeRowInfoKey(KVRDBRecordset* recordset) {
    const auto text = MakeRowInfoKeyText<T>(recordset);
    return Pyx::PString(text.View().data(), static_cast<uint32_t>(text.View().size()));
}

// The typed lookup of the list cache: its records appended to `list`, each
// downcast to T (another class becomes an empty reference).
template <class T>
bool KVRInfoCacheArray::FindTypedInfoArray(KVRInfoDynamicArray<T>& list, const Pyx::PString& key) {
    Pyx::MutexLock guard(lock_);
    const Entry* entry = FindInfoArray(key);
    if (!entry) return false;
    list.Reserve(static_cast<uint32_t>(entry->size()));
    for (const Pyx::AutoReference<KVRInfo>& info : *entry)
        list.Add(Pyx::AutoReference<T>(dynamic_cast<T*>(info.Get())));
    return true;
}

// ---------------------------------------------------------------- readers

template <class T>
bool KVRLocalQueryGroupSQLite::ReadInfoByID(int id, Pyx::AutoReference<T>& info, bool useCache) {
    KVRDatabaseDetail::BarrierGuard guard;
    // The key's text finds the cache entry; it need not be interned.
    const auto keyText = MakeInfoKeyText<T>(id, nullptr);
    const std::u16string_view key = keyText.View();
    if (useCache && IsCaching()) {
        Pyx::AutoReference<KVRInfo> found;
        KVRInfoCache::Get()->FindInfo(key, found);
        info = dynamic_cast<T*>(found.Get());
        if (info) return true;
    } else {
        info.Release();
    }

    KVRDBCommand* command = GetCommand(T::GetGetRecordSP());
    if (!command) return false;
    std::unique_ptr<KVRDBRecordset> rs;
    try {
        command->SetInt(1, id);
        rs.reset(command->ExecuteReader());
        bool result = false;
        if (rs && rs->Read()) {
            T* record = new T;
            info.Attach(record);
            if (record->Init(rs.get())) {
                result = true;
                if (IsCaching()) KVRInfoCache::Get()->AddInfo(key, Pyx::AutoReference<KVRInfo>(record));
            } else {
                info.Release();
            }
        }
        rs.reset();
        command->Reset();
        return result;
    } catch (const std::exception&) {
        rs.reset();
        KVRDatabaseDetail::TellCoreReadFailed();
        command->Reset();
        info.Release();
        return false;
    }
}

namespace KVRDatabaseDetail {

// Turns the rows of `rs` into records of T: from the record cache when the
// group caches, else new and filled by Init (and then cached). Appends each to
// `local` and to `list`. False when a record's Init refuses its row; throws
// what the recordset throws.
template <class T>
bool ReadRows(KVRLocalQueryGroupSQLite& group, KVRDBRecordset* rs, KVRInfoDynamicArray<T>& local,
              KVRInfoDynamicArray<T>& list) {
    const bool caching = group.IsCaching();
    while (rs->Read()) {
        const auto rowKeyText = KVRLocalQueryGroupSQLite::MakeRowInfoKeyText<T>(rs);
        const std::u16string_view rowKey = rowKeyText.View();
        Pyx::AutoReference<T> record;
        if (caching) {
            Pyx::AutoReference<KVRInfo> found;
            KVRInfoCache::Get()->FindInfo(rowKey, found);
            record = dynamic_cast<T*>(found.Get());
        }
        if (!record) {
            T* fresh = new T;
            record.Attach(fresh);
            if (!fresh->Init(rs)) return false;
            if (caching) KVRInfoCache::Get()->AddInfo(rowKey, Pyx::AutoReference<KVRInfo>(fresh));
        }
        local.Add(record);
        list.Add(record);
    }
    return true;
}

}  // namespace KVRDatabaseDetail

template <class T>
bool KVRLocalQueryGroupSQLite::ReadInfoArray(const Pyx::PString& key, KVRDBCommand* command,
                                             KVRInfoDynamicArray<T>& list) {
    KVRDatabaseDetail::BarrierGuard guard;
    if (!command) return false;
    if (IsCaching() && KVRInfoCacheArray::Get()->FindTypedInfoArray(list, key)) {
        command->Reset();
        return true;
    }
    KVRInfoDynamicArray<T> local;
    std::unique_ptr<KVRDBRecordset> rs;
    try {
        rs.reset(command->ExecuteReader());
        // A statement that failed has been reported by the command; it lists nothing.
        const bool result = rs && KVRDatabaseDetail::ReadRows(*this, rs.get(), local, list);
        rs.reset();
        command->Reset();
        if (result && IsCaching()) KVRInfoCacheArray::Get()->AddInfoArray(key, local);
        return result;
    } catch (const std::exception&) {
        rs.reset();
        KVRDatabaseDetail::TellCoreReadFailed();
        command->Reset();
        return false;
    }
}

template <class T>
bool KVRLocalQueryGroupSQLite::ReadInfoArrayByQuery(const Pyx::PString& queryName, int id1, int id2,
                                                    KVRInfoDynamicArray<T>& list) {
    KVRDatabaseDetail::BarrierGuard guard;
    std::u16string key(queryName.View());
    key += u'_';
    KVRDatabaseDetail::AppendDecimal(key, id1);
    key += u'_';
    KVRDatabaseDetail::AppendDecimal(key, id2);
    key += u'_';
    KVRDBCommand* command = GetCommand(queryName);
    if (!command) return false;
    command->SetInt(1, id1);
    if (id2 >= 0) command->SetInt(2, id2);
    return ReadInfoArray(Pyx::PString(key.data(), static_cast<uint32_t>(key.size())), command, list);
}

template <class T>
bool KVRLocalQueryGroupSQLite::ReadInfoArrayBySQL(const Pyx::PString& key, const Pyx::AnsiString& sql,
                                                  KVRInfoDynamicArray<T>& list,
                                                  const std::vector<SqliteParameter>& params) {
    KVRDatabaseDetail::BarrierGuard guard;
    if (!connection_) return false;
    const bool cacheList = IsCaching() && key.Length() != 0;
    if (cacheList && KVRInfoCacheArray::Get()->FindTypedInfoArray(list, key)) return true;
    KVRInfoDynamicArray<T> local;
    std::unique_ptr<KVRDBRecordset> rs;
    try {
        rs.reset(connection_->ExecuteReader(sql, params));
        const bool result = rs && KVRDatabaseDetail::ReadRows(*this, rs.get(), local, list);
        rs.reset();
        if (result && cacheList) KVRInfoCacheArray::Get()->AddInfoArray(key, local);
        return result;
    } catch (const std::exception&) {
        rs.reset();
        KVRDatabaseDetail::TellCoreReadFailed();
        return false;
    }
}
