// Lists of values and process messages.
//
// A CefListValue holds entries of the types null, bool, int, double and
// string, at most kMaxListEntries of them; setting an index past the end grows
// the list (the new entries in between are null), an index at or past the
// limit is refused, reading a missing index or one of another type gives the
// type's empty value. A CefProcessMessage is a name and one argument list;
// it is what one process of the runtime sends another (CefBrowser).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "CefBase.h"

enum CefValueType { VTYPE_INVALID = 0, VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING };

namespace cefstandin {
// One entry of a list; also what travels on the wire. Null is std::monostate.
using ListEntry = std::variant<std::monostate, bool, int32_t, double, std::u16string>;
// What one list, and so one process message, may hold: every entry costs a
// whole ListEntry in memory however few bytes it took on the wire.
inline constexpr std::size_t kMaxListEntries = 1u << 16;
}  // namespace cefstandin

class CefListValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create() { return new CefListValue(); }

    std::size_t GetSize() const { return entries_.size(); }
    bool SetSize(std::size_t size);
    CefValueType GetType(std::size_t index) const;

    bool SetNull(std::size_t index) { return Set(index, std::monostate{}); }
    bool SetBool(std::size_t index, bool value) { return Set(index, value); }
    bool SetInt(std::size_t index, int value) { return Set(index, int32_t{value}); }
    bool SetDouble(std::size_t index, double value) { return Set(index, value); }
    bool SetString(std::size_t index, const CefString& value) { return Set(index, value.ToString16()); }

    bool GetBool(std::size_t index) const;
    int GetInt(std::size_t index) const;
    double GetDouble(std::size_t index) const;
    CefString GetString(std::size_t index) const;

    const std::vector<cefstandin::ListEntry>& entries() const { return entries_; }
    void Assign(std::vector<cefstandin::ListEntry> entries) { entries_ = std::move(entries); }

private:
    CefListValue() = default;
    bool Set(std::size_t index, cefstandin::ListEntry value);
    std::vector<cefstandin::ListEntry> entries_;
};

class CefProcessMessage : public virtual CefBaseRefCounted {
public:
    // Null for an empty name.
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    CefString GetName() const { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }

private:
    explicit CefProcessMessage(CefString name) : name_(std::move(name)), arguments_(CefListValue::Create()) {}
    CefString name_;
    CefRefPtr<CefListValue> arguments_;
};

enum CefProcessId { PID_BROWSER = 0, PID_RENDERER = 1 };
