// KVRInfo: the base of the home model's asset records, and the pieces every
// record class shares.
//
// A record is reference counted (held through Pyx::AutoReference) and shared
// between threads and between the record and list caches. Each class names
// the catalogue query that selects one record by its key (GetGetRecordSP) and
// its key column or columns as the result rows name them (GetPrimaryID; two
// columns are joined by a comma). Init fills a record from the current row of
// a recordset, reading each column by name; it passes on the recordset's
// exceptions. UpdateInsert writes the record through a query group: update
// when a row with its key exists, else insert.
//
// KVRInfoDynamicArray<T> is the list type of the query group: an engine array
// of references to records of one class.
#pragma once

#include "KVRDBInterfaces.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"

#include <functional>
#include <string>

class KVRLocalQueryGroup;
class KVRXMLNode;

template <class T>
using KVRInfoDynamicArray = Pyx::Array<Pyx::AutoReference<T>>;

class KVRInfo : public Pyx::ReferenceCount {
public:
    ~KVRInfo() override = default;

    virtual bool Init(KVRDBRecordset* recordset) = 0;
    // Fills the record from a record element of the web service's asset reply: each
    // field from the child element named after its column. A missing element leaves
    // the field's default (null for nullable fields, as is an empty one); a number,
    // bool or key that does not read as one rejects the record (false), and so does
    // a missing key column.
    virtual bool Init(const Pyx::AutoReference<KVRXMLNode>& node) { return false; }
    virtual bool UpdateInsert(KVRLocalQueryGroup* group) = 0;
    // "Name=value;" for every field, for diagnostics and tests.
    virtual std::string Dump() const = 0;

    static const Pyx::PString& GetGetRecordSP();  // "GetInfo"
    static const Pyx::PString& GetPrimaryID();    // "" (no key column)

protected:
    // Under the query-group lock: runs the catalogue query `query` with the key
    // id or ids; when it finds a row calls `update` (or, with no update for the
    // kind, succeeds), else `insert`. False when the check itself fails.
    static bool UpdateInsertByKey(KVRLocalQueryGroup* group, const Pyx::PString& query, int id1, const int* id2,
                                  const std::function<bool()>& update, const std::function<bool()>& insert);
};

// The one result value of a query: the keyword ranking's ids ("Value") and the
// highest build number (column 0).
class KVRValueInfo : public KVRInfo {
public:
    bool Init(KVRDBRecordset* recordset) override;
    bool UpdateInsert(KVRLocalQueryGroup*) override { return false; }
    std::string Dump() const override;

    int GetValue() const { return m_Value; }
    void SetValue(int value) { m_Value = value; }

    static const Pyx::PString& GetPrimaryID();  // "Value"

private:
    int m_Value = 0;
};

// ---- field helpers shared by the record classes ---------------------------
// A record's fields are listed once, as X(kind, type, name); the helpers give
// the member, its getter and setter, the read from a row by column name and
// the text form. Kinds: I int, NI NullType<int>, B bool, D double,
// ND NullType<double>, S Pyx::PString, NS NullType<Pyx::PString>.

namespace KVRInfoFields {
void Read(KVRDBRecordset* rs, const Pyx::PString& col, int& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<int>& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, bool& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, double& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<double>& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, Pyx::PString& v);
void Read(KVRDBRecordset* rs, const Pyx::PString& col, NullType<Pyx::PString>& v);
// Readers of a record element's fields: false when the element's text does not
// read as the field's kind; a missing element leaves the value alone.
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, int& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<int>& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, bool& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, double& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<double>& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, Pyx::PString& v);
bool ReadXml(const KVRXMLNode& node, const Pyx::PString& col, NullType<Pyx::PString>& v);
// True when every column of `keys` ("A" or "A,B") is present with an integer.
bool HasXmlKeys(const KVRXMLNode& node, const Pyx::PString& keys);
void Dump(std::string& out, const char* name, int v);
void Dump(std::string& out, const char* name, const NullType<int>& v);
void Dump(std::string& out, const char* name, bool v);
void Dump(std::string& out, const char* name, double v);
void Dump(std::string& out, const char* name, const NullType<double>& v);
void Dump(std::string& out, const char* name, const Pyx::PString& v);
void Dump(std::string& out, const char* name, const NullType<Pyx::PString>& v);
}  // namespace KVRInfoFields

#define KVR_INFO_U_(text) u##text
#define KVR_INFO_U(text) KVR_INFO_U_(text)
#define KVR_INFO_MEMBER(kind, type, name) type m_##name{};
#define KVR_INFO_ACCESS(kind, type, name)                    \
    const type& Get##name() const { return m_##name; }      \
    void Set##name(const type& value) { m_##name = value; }
#define KVR_INFO_READ(kind, type, name)                                     \
    {                                                                       \
        static const Pyx::PString column(KVR_INFO_U(#name));                \
        KVRInfoFields::Read(recordset, column, m_##name);                   \
    }
#define KVR_INFO_READ_XML(kind, type, name)                                 \
    {                                                                       \
        static const Pyx::PString column(KVR_INFO_U(#name));                \
        if (!KVRInfoFields::ReadXml(*node, column, m_##name)) return false; \
    }
#define KVR_INFO_DUMP(kind, type, name) KVRInfoFields::Dump(out, #name, m_##name);
