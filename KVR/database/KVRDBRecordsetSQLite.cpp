/*
 * Reads the columns of a statement's current row into the program's own types. Each getter that
 * takes a name turns it into an index through ColumnOf and hands over to the overload that takes
 * an index, which does the actual read on reader_. The name list comes from the command or is
 * built once on the first lookup by name. The getters shown return true whenever they return at
 * all, so a missing column reaches the caller as an exception, not as false.
 */
#include "KVR/database/KVRDBRecordsetSQLite.h"

#include "Pyx/PyxBasis/PyxText.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace {

// Other Unicode spaces, such as the no-break space U+00A0, are not in this set and stay in the
// text.
bool IsTrimmed(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Widens or decodes the column into a per-thread buffer whose capacity later calls reuse, then
// builds the result from the part between begin and end. With trim, "  ab " has 5 units: end drops
// from 5 to 4, begin rises from 0 to 2, and the result has length 2.
Pyx::PString TextOf(const SqliteReader& reader, int column, bool trim) {
    const std::string_view bytes = reader.gettext(column);
    // Plain ASCII widens in place; anything else goes through the UTF-8 decoder.
    thread_local std::u16string text;
    text.clear();
    bool ascii = true;
    // The unsigned type matters: where char is signed, the byte 0xC3 would read as -61 and pass
    // for ASCII.
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        text.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    } else {
        text = Pyx::Utf8ToUtf16(bytes);
    }
    std::size_t begin = 0;
    // The length comes from the decoded text, since one character may take several bytes: é is two
    // bytes in UTF-8 but one UTF-16 unit.
    std::size_t end = text.size();
    // For text made of blanks alone, end runs down to begin, the second loop does nothing and the
    // result is empty.
    if (trim) {
        while (end > begin && IsTrimmed(text[end - 1])) --end;
        while (begin < end && IsTrimmed(text[begin])) ++begin;
    }
    return Pyx::PString(text.data() + begin, static_cast<uint32_t>(end - begin));
}

}  // namespace

// The list behind names is not copied, so it must stay alive as long as columns are looked up by
// name here.
KVRDBRecordsetSQLite::KVRDBRecordsetSQLite(SqliteReader reader, const ColumnNames* names)
    : reader_(reader), names_(names) {}

KVRDBRecordsetSQLite::~KVRDBRecordsetSQLite() { reader_.close(); }

// Entry i of the result belongs to column i, which lets ColumnOf return its loop index as the
// column number.
KVRDBRecordsetSQLite::ColumnNames KVRDBRecordsetSQLite::ColumnNamesOf(const SqliteReader& reader) {
    ColumnNames names;
    const int count = reader.columncount();
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::u16string name = Pyx::Utf8ToUtf16(reader.getcolname(i));
        // Only the part up to the first dot goes: "a.b.c" has its first dot at 1, loses two units
        // and becomes "b.c".
        const std::size_t dot = name.find(u'.');
        if (dot != std::u16string::npos) name.erase(0, dot + 1);
        names.emplace_back(name.data(), static_cast<uint32_t>(name.size()));
    }
    return names;
}

// Searches from the left, so when two columns share a name once their prefixes are gone, the first
// one wins and the other can be reached only by index. The op text serves only to open the error
// messages.
int KVRDBRecordsetSQLite::ColumnOf(const char* op, const Pyx::PString& name) {
    if (!names_) {
        if (!reader_.isopen()) throw std::runtime_error(std::string(op) + ": reader is closed");
        ownNames_ = ColumnNamesOf(reader_);
        // Points into this same object, which stays valid because the class cannot be copied;
        // later lookups skip the rebuild.
        names_ = &ownNames_;
    }
    // Interned names: equal text is the same node.
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == name) return static_cast<int>(i);
    throw std::out_of_range(std::string(op) + ": no column named " + Pyx::Utf16ToUtf8(name.View()));
}

bool KVRDBRecordsetSQLite::IsNull(int column) const { return reader_.columntype(column) == SQLITE_NULL; }

bool KVRDBRecordsetSQLite::Read() { return reader_.read(); }

// ---- text

bool KVRDBRecordsetSQLite::GetValueString(const Pyx::PString& name, Pyx::PString& value, bool trim) {
    return GetValueString(ColumnOf("getstring", name), value, trim);
}

bool KVRDBRecordsetSQLite::GetValueString(const Pyx::PString& name, NullType<Pyx::PString>& value, bool trim) {
    return GetValueString(ColumnOf("getstring", name), value, trim);
}

bool KVRDBRecordsetSQLite::GetValueString(const int& column, Pyx::PString& value, bool trim) {
    value = TextOf(reader_, column, trim);
    return true;
}

bool KVRDBRecordsetSQLite::GetValueString(const int& column, NullType<Pyx::PString>& value, bool trim) {
    Pyx::PString text = TextOf(reader_, column, trim);  // checks the column first
    if (IsNull(column)) {
        value.SetNull();
    } else {
        value.SetValue(text);
    }
    return true;
}

// ---- int

bool KVRDBRecordsetSQLite::GetValueInt(const Pyx::PString& name, int& value) {
    return GetValueInt(ColumnOf("getint32", name), value);
}

bool KVRDBRecordsetSQLite::GetValueInt(const Pyx::PString& name, NullType<int>& value) {
    return GetValueInt(ColumnOf("getint32", name), value);
}

bool KVRDBRecordsetSQLite::GetValueInt(const int& column, int& value) {
    value = reader_.getint32(column);
    return true;
}

bool KVRDBRecordsetSQLite::GetValueInt(const int& column, NullType<int>& value) {
    const int v = reader_.getint32(column);
    if (IsNull(column)) {
        // The flag lets a caller tell SQL NULL from a stored 0.
        value.SetNull();
    } else {
        value.SetValue(v);
    }
    return true;
}

// ---- double

bool KVRDBRecordsetSQLite::GetValueDouble(const Pyx::PString& name, double& value) {
    return GetValueDouble(ColumnOf("getdouble", name), value);
}

bool KVRDBRecordsetSQLite::GetValueDouble(const Pyx::PString& name, NullType<double>& value) {
    return GetValueDouble(ColumnOf("getdouble", name), value);
}

bool KVRDBRecordsetSQLite::GetValueDouble(const int& column, double& value) {
    value = reader_.getdouble(column);
    return true;
}

bool KVRDBRecordsetSQLite::GetValueDouble(const int& column, NullType<double>& value) {
    const double v = reader_.getdouble(column);
    if (IsNull(column)) {
        value.SetNull();
    } else {
        value.SetValue(v);
    }
    return true;
}

// ---- bool

bool KVRDBRecordsetSQLite::GetValueBool(const Pyx::PString& name, bool& value) {
    // The label names the integer read that the bool getters rest on, so a missing column is
    // reported as "getint32: no column named ...".
    return GetValueBool(ColumnOf("getint32", name), value);
}

bool KVRDBRecordsetSQLite::GetValueBool(const Pyx::PString& name, NullType<bool>& value) {
    return GetValueBool(ColumnOf("getint32", name), value);
}

bool KVRDBRecordsetSQLite::GetValueBool(const int& column, bool& value) {
    // Any value other than 0 counts as true, so 2 and -1 do as well.
    value = reader_.getint32(column) != 0;
    return true;
}

bool KVRDBRecordsetSQLite::GetValueBool(const int& column, NullType<bool>& value) {
    // NULL reads as false and the flag stays clear.
    value.SetValue(reader_.getint32(column) != 0);
    return true;
}
