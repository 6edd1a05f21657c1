/*
 * Stores typed entries by index in a bounded list and reads them back without converting between
 * types.
 */
#include "CefValues.h"

using cefstandin::kMaxListEntries;

// Growing adds nulls, since std::monostate is the variant's first alternative; shrinking drops the
// entries past the new size.
bool CefListValue::SetSize(std::size_t size) {
    if (size > kMaxListEntries) return false;
    entries_.resize(size);
    return true;
}

// Setting index 3 of an empty list gives size 4, with 0 to 2 null. A refused index leaves the list
// unchanged.
bool CefListValue::Set(std::size_t index, cefstandin::ListEntry value) {
    if (index >= kMaxListEntries) return false;
    if (index >= entries_.size()) entries_.resize(index + 1);
    entries_[index] = std::move(value);
    return true;
}

CefValueType CefListValue::GetType(std::size_t index) const {
    if (index >= entries_.size()) return VTYPE_INVALID;
    // Relies on ListEntry and CefValueType listing types in the same order: a double has variant
    // index 3, and VTYPE_NULL + 3 is VTYPE_DOUBLE.
    return static_cast<CefValueType>(VTYPE_NULL + entries_[index].index());
}

bool CefListValue::GetBool(std::size_t index) const {
    if (index >= entries_.size()) return false;
    const bool* v = std::get_if<bool>(&entries_[index]);
    return v ? *v : false;
}

// A stored double 3.0 reads as 0 here.
int CefListValue::GetInt(std::size_t index) const {
    if (index >= entries_.size()) return 0;
    const int32_t* v = std::get_if<int32_t>(&entries_[index]);
    return v ? *v : 0;
}

double CefListValue::GetDouble(std::size_t index) const {
    if (index >= entries_.size()) return 0;
    const double* v = std::get_if<double>(&entries_[index]);
    return v ? *v : 0;
}

CefString CefListValue::GetString(std::size_t index) const {
    if (index >= entries_.size()) return {};
    const std::u16string* v = std::get_if<std::u16string>(&entries_[index]);
    return v ? CefString(*v) : CefString();
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    if (name.empty()) return nullptr;
    return new CefProcessMessage(name);
}
