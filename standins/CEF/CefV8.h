// Script contexts, values and native functions, on the duktape engine.
//
// A CefV8Context is the script world of one frame: its own engine heap and
// global object, which scripts also reach as `window` (fixed) and `self`. The runtime creates it for a frame, hands it to the
// application's OnContextCreated, runs the page's scripts in it (Eval) and
// releases it when the frame goes (Dispose): the heap, the functions made in it
// and their handlers go with it, and values that point into it stop being
// valid. The current context is the one last entered on this thread (Enter /
// Exit; the runtime enters a context around OnContextCreated, around each
// script and around each native function call).
//
// A CefV8Value is a copy of a primitive (undefined, null, bool, int, double,
// string) or a handle to an object or function of one context.
// GetStringValue gives the value's text as the script's String() would
// ("42", "null", "[object Object]", an object's own toString); a value whose
// conversion throws gives "". CreateFunction needs a current context: calling
// the function from a script calls the handler's Execute with the function's
// name, `this`, the arguments, and a return value and exception to set. A
// handler that answers false (not handled) makes the call return undefined; an
// exception text set by the handler is thrown into the script as an Error.
//
// SetValue defines a property with V8's attribute bits: NONE is writable,
// enumerable and configurable; it replaces an earlier value of that name
// unless that one cannot be changed (then false).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CefBase.h"
#include "CefBrowser.h"

enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

class CefV8Value;
using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

namespace cefstandin {
struct ScriptHeap;
struct ScriptAccess;
}  // namespace cefstandin

class CefV8Handler : public virtual CefBaseRefCounted {
public:
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

class CefV8Context : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Context> GetCurrentContext();  // null outside every context
    static bool InContext();

    CefRefPtr<CefBrowser> GetBrowser() const { return browser_; }
    CefRefPtr<CefFrame> GetFrame() const { return frame_; }
    CefRefPtr<CefV8Value> GetGlobal();
    bool IsValid() const;
    bool Enter();
    bool Exit();
    bool IsSame(CefRefPtr<CefV8Context> that) const { return that.get() == this; }
    // Compiles and runs `code` as a script of the page; false with the error's
    // text when it does not compile or throws.
    bool Eval(const CefString& code, const CefString& scriptUrl, CefRefPtr<CefV8Value>& retval, CefString& exception);

    // The runtime's side.
    static CefRefPtr<CefV8Context> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    void Dispose();
    ~CefV8Context() override;

private:
    CefV8Context() = default;
    friend struct cefstandin::ScriptAccess;
    std::shared_ptr<cefstandin::ScriptHeap> heap_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
};

class CefV8Value : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    bool IsValid() const;
    bool IsUndefined() const { return kind_ == Kind::Undefined; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsBool() const { return kind_ == Kind::Bool; }
    bool IsInt() const { return kind_ == Kind::Int; }
    bool IsDouble() const { return kind_ == Kind::Int || kind_ == Kind::Double; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsObject() const { return kind_ == Kind::Object || kind_ == Kind::Function; }
    bool IsFunction() const { return kind_ == Kind::Function; }

    bool GetBoolValue() const { return kind_ == Kind::Bool && bool_; }
    int32_t GetIntValue() const;
    double GetDoubleValue() const;
    CefString GetStringValue() const;
    CefString GetFunctionName() const { return functionName_; }

    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute);
    CefRefPtr<CefV8Value> GetValue(const CefString& key);  // null when it cannot be read

    ~CefV8Value() override;

private:
    enum class Kind { Undefined, Null, Bool, Int, Double, String, Object, Function, Other };
    explicit CefV8Value(Kind kind) : kind_(kind) {}
    friend struct cefstandin::ScriptAccess;

    Kind kind_;
    bool bool_ = false;
    double number_ = 0;
    CefString text_;  // String: the text; Double: the script's own spelling when known
    CefString functionName_;
    std::shared_ptr<cefstandin::ScriptHeap> heap_;  // objects, functions, other: where they live
    uint32_t slot_ = 0;
};
