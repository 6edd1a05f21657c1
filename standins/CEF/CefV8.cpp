/*
 * Implements the V8-style context and value classes on top of a Duktape heap. A context creates
 * one heap; plain values carry their own data, while objects and functions are a slot number in
 * that heap's stash. ScriptAccess moves values both ways, FromStack out of the engine and Push
 * into it, and CallHandler uses both to run native handlers for scripts. Entered contexts form a
 * per-thread stack, and CreateFunction needs one on it. Dispose clears the pointer in the shared
 * ScriptHeap, which is how values that outlive their context notice.
 */
#include "CefV8.h"

#include <duktape.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "CefText.h"

namespace cefstandin {

// One engine heap, shared by its context and by the values that point into it.
// Objects handed out as values are kept in the heap stash under a slot number
// until the value goes.
struct ScriptHeap : std::enable_shared_from_this<ScriptHeap> {
    duk_context* ctx = nullptr;  // null once the context is released
    // Not counted: the context holds this heap, so a counted pointer back would keep both alive
    // for good. Dispose clears it.
    CefV8Context* owner = nullptr;
    // Starts at 1 because slot 0 means "no slot" in ~CefV8Value.
    uint32_t nextSlot = 1;
    // Native functions store their position in this list, so entries must not be removed or
    // reordered while the heap lives.
    std::vector<std::pair<CefString, CefRefPtr<CefV8Handler>>> functions;
};

namespace {

// Hidden property (engine-only symbol) of a native function: its handler's index.
constexpr const char* kHandlerKey = "\xFF" "cefHandler";

// Plain pointers, innermost last. Enter takes no reference, so whoever enters a context must keep
// it alive until Exit.
thread_local std::vector<CefV8Context*> g_entered;

// Works because CefV8Context::Create passes the ScriptHeap as the heap's user data, so a bare
// engine callback can find its way back.
ScriptHeap* HeapOf(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<ScriptHeap*>(functions.udata);
}

CefString EngineString(duk_context* ctx, duk_idx_t idx) {
    duk_size_t size = 0;
    // Null when the entry is not a string, which gives an empty result. The length is passed on,
    // so zero characters inside the text survive.
    const char* p = duk_get_lstring(ctx, idx, &size);
    return p ? CefString(FromEngineText(std::string_view(p, size))) : CefString();
}

// The conversion may run a script's own toString and throw, so this is a callback for
// duk_safe_call, as are the two below.
duk_ret_t ToStringCall(duk_context* ctx, void*) {
    duk_to_string(ctx, -1);
    return 1;
}

duk_ret_t DefinePropertyCall(duk_context* ctx, void* udata) {
    // Expects object, key and value on the stack, in that order, with the flags passed by pointer.
    duk_def_prop(ctx, -3, *static_cast<duk_uint_t*>(udata));
    return 0;
}

duk_ret_t GetPropertyCall(duk_context* ctx, void*) {
    // Expects the object and then the key; a getter may run here.
    duk_get_prop(ctx, -2);
    return 1;
}

std::u16string NumberText(double d) {
    if (std::isnan(d)) return u"NaN";
    if (std::isinf(d)) return d > 0 ? u"Infinity" : u"-Infinity";
    char buffer[64];
    // std::to_chars writes the shortest text that reads back as the same number and adds no
    // terminator, hence the end pointer.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    return std::u16string(buffer, end);
}

}  // namespace

struct ScriptAccess {
    static CefRefPtr<CefV8Value> Make(CefV8Value::Kind kind) { return new CefV8Value(kind); }

    // The value at `idx` of the heap's stack, as a value of this runtime.
    static CefRefPtr<CefV8Value> FromStack(const std::shared_ptr<ScriptHeap>& heap, duk_idx_t idx) {
        duk_context* ctx = heap->ctx;
        // The index is made absolute first, because the pushes below would shift what a negative
        // one refers to.
        idx = duk_normalize_index(ctx, idx);
        switch (duk_get_type(ctx, idx)) {
            case DUK_TYPE_NONE:
            case DUK_TYPE_UNDEFINED:
                return Make(CefV8Value::Kind::Undefined);
            case DUK_TYPE_NULL:
                return Make(CefV8Value::Kind::Null);
            case DUK_TYPE_BOOLEAN: {
                auto v = Make(CefV8Value::Kind::Bool);
                v->bool_ = duk_get_boolean(ctx, idx) != 0;
                return v;
            }
            case DUK_TYPE_NUMBER: {
                const double d = duk_get_number(ctx, idx);
                // Int means a whole number within 32 bits. 2.5, 2147483648, NaN and negative zero
                // become Double, the last so that its sign is not lost.
                const bool isInt = std::trunc(d) == d && d >= std::numeric_limits<int32_t>::min() &&
                                   d <= std::numeric_limits<int32_t>::max() && !(d == 0 && std::signbit(d));
                auto v = Make(isInt ? CefV8Value::Kind::Int : CefV8Value::Kind::Double);
                v->number_ = d;
                // duk_to_string converts in place, so it works on a copy and the caller's entry
                // stays a number.
                duk_dup(ctx, idx);
                duk_to_string(ctx, -1);  // numbers convert without calling any script
                v->text_ = EngineString(ctx, -1);
                duk_pop(ctx);
                return v;
            }
            case DUK_TYPE_STRING:
                // Duktape reports symbols as strings; they leave the switch and are kept by slot
                // as Kind::Other.
                if (!duk_is_symbol(ctx, idx)) {
                    auto v = Make(CefV8Value::Kind::String);
                    v->text_ = EngineString(ctx, idx);
                    return v;
                }
                break;
            default:
                break;
        }
        // Functions are tested first, since an ordinary function also has the object type.
        const CefV8Value::Kind kind = duk_is_function(ctx, idx)           ? CefV8Value::Kind::Function
                                      : duk_get_type(ctx, idx) == DUK_TYPE_OBJECT ? CefV8Value::Kind::Object
                                                                                   : CefV8Value::Kind::Other;
        auto v = Make(kind);
        v->heap_ = heap;
        v->slot_ = heap->nextSlot++;
        // The stash entry keeps the object reachable for the garbage collector after it leaves the
        // stack. ~CefV8Value removes it again, and the stack ends as it began.
        duk_push_heap_stash(ctx);
        duk_dup(ctx, idx);
        duk_put_prop_index(ctx, -2, v->slot_);
        duk_pop(ctx);
        return v;
    }

    // Pushes `v` on the heap's stack; false when it belongs to another heap.
    static bool Push(ScriptHeap& heap, const CefV8Value& v) {
        duk_context* ctx = heap.ctx;
        switch (v.kind_) {
            case CefV8Value::Kind::Undefined:
                duk_push_undefined(ctx);
                return true;
            case CefV8Value::Kind::Null:
                duk_push_null(ctx);
                return true;
            case CefV8Value::Kind::Bool:
                duk_push_boolean(ctx, v.bool_);
                return true;
            case CefV8Value::Kind::Int:
            case CefV8Value::Kind::Double:
                duk_push_number(ctx, v.number_);
                return true;
            case CefV8Value::Kind::String: {
                const std::string text = ToEngineText(v.text_.ToString16());
                duk_push_lstring(ctx, text.data(), text.size());
                return true;
            }
            default:
                // A slot number has meaning just in its own heap. Nothing is pushed on this path,
                // and SetValue relies on that when it cleans up.
                if (v.heap_.get() != &heap) return false;
                duk_push_heap_stash(ctx);
                duk_get_prop_index(ctx, -1, v.slot_);
                // Takes the stash out from under the value, so one new entry is left, as in the
                // other cases.
                duk_remove(ctx, -2);
                return true;
        }
    }

    static std::shared_ptr<ScriptHeap> HeapOfContext(const CefV8Context& context) { return context.heap_; }
    static const std::shared_ptr<ScriptHeap>& HeapOfValue(const CefV8Value& value) { return value.heap_; }
    static void SetFunctionName(CefV8Value& value, const CefString& name) { value.functionName_ = name; }

    // Every native function made by CreateFunction runs here.
    static duk_ret_t CallHandler(duk_context* ctx) {
        enum class Outcome { ReturnUndefined, ReturnTop, Throw } outcome = Outcome::ReturnUndefined;
        {
            // Everything of C++ lives in this block and is gone before the engine
            // unwinds for a throw.
            ScriptHeap* raw = HeapOf(ctx);
            std::shared_ptr<ScriptHeap> heap = raw->shared_from_this();
            // Must be read before anything is pushed: in a variadic native function the stack top
            // is the argument count.
            const duk_idx_t argc = duk_get_top(ctx);
            duk_push_current_function(ctx);
            duk_get_prop_string(ctx, -1, kHandlerKey);
            const duk_uint_t index = duk_get_uint(ctx, -1);
            duk_pop_2(ctx);
            if (index < heap->functions.size()) {
                // Name and handler are copied out, because the handler may create functions and so
                // make the vector reallocate during the call.
                const CefString name = heap->functions[index].first;
                CefRefPtr<CefV8Handler> handler = heap->functions[index].second;
                CefV8ValueList arguments;
                for (duk_idx_t i = 0; i < argc; ++i) arguments.push_back(FromStack(heap, i));
                duk_push_this(ctx);
                CefRefPtr<CefV8Value> self = FromStack(heap, -1);
                duk_pop(ctx);

                // A counted reference, so the context object is still there for Exit even if the
                // handler drops other references to it.
                CefRefPtr<CefV8Context> context = heap->owner;
                CefRefPtr<CefV8Value> retval;
                CefString exception;
                bool handled = false;
                if (context) context->Enter();
                // A C++ exception must not travel through the C engine, so it becomes text here
                // and is raised below as a script error.
                try {
                    handled = handler->Execute(name, self, arguments, retval, exception);
                } catch (const std::exception& e) {
                    exception = CefString(std::string("native function failed: ") + e.what());
                } catch (...) {
                    exception = CefString("native function failed");
                }
                if (context) context->Exit();
                if (!heap->ctx) {
                    outcome = Outcome::ReturnUndefined;  // released meanwhile: nothing left to touch
                } else if (!exception.empty()) {
                    const std::string text = ToEngineText(exception.ToString16());
                    // The "%s" keeps percent signs in the message from being read as a format.
                    duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", text.c_str());
                    outcome = Outcome::Throw;
                } else if (handled && retval && Push(*heap, *retval)) {
                    // The script gets undefined instead when the handler returned false, set no
                    // value, or returned an object of another heap.
                    outcome = Outcome::ReturnTop;
                }
            }
        }
        // The error object is on top of the stack, and no C++ object with a destructor is left in
        // this function to be skipped by the unwinding.
        if (outcome == Outcome::Throw) return duk_throw(ctx);
        return outcome == Outcome::ReturnTop ? 1 : 0;
    }
};

}  // namespace cefstandin

using cefstandin::ScriptAccess;
using cefstandin::ScriptHeap;

// ---- CefV8Context ----

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    return cefstandin::g_entered.empty() ? nullptr : CefRefPtr<CefV8Context>(cefstandin::g_entered.back());
}

bool CefV8Context::InContext() { return !cefstandin::g_entered.empty(); }

CefRefPtr<CefV8Context> CefV8Context::Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    CefRefPtr<CefV8Context> context = new CefV8Context();
    context->browser_ = std::move(browser);
    context->frame_ = std::move(frame);
    auto heap = std::make_shared<ScriptHeap>();
    // The null arguments select Duktape's default allocator and fatal error handler. The engine
    // keeps the raw ScriptHeap pointer; moving the shared pointer later does not change that
    // address.
    heap->ctx = duk_create_heap(nullptr, nullptr, nullptr, heap.get(), nullptr);
    if (!heap->ctx) return nullptr;
    heap->owner = context.get();
    // As in a browser the global object is also `window` (fixed) and `self` (replaceable).
    duk_context* ctx = heap->ctx;
    duk_push_global_object(ctx);
    duk_push_string(ctx, "window");
    duk_push_global_object(ctx);
    // A HAVE flag without its value flag sets the attribute to false, so `window` can be neither
    // reassigned nor deleted. The call consumes key and value and leaves the global object for the
    // next definition.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE |
                              DUK_DEFPROP_HAVE_CONFIGURABLE);
    duk_push_string(ctx, "self");
    duk_push_global_object(ctx);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE |
                              DUK_DEFPROP_SET_CONFIGURABLE);
    duk_pop(ctx);
    context->heap_ = std::move(heap);
    return context;
}

void CefV8Context::Dispose() {
    // Lets Dispose run more than once, as it does when the destructor follows an explicit call,
    // and covers a context whose heap was never created.
    if (!heap_ || !heap_->ctx) return;
    duk_destroy_heap(heap_->ctx);
    // The ScriptHeap may live on in values that share it. They test this pointer before they touch
    // the engine.
    heap_->ctx = nullptr;
    heap_->owner = nullptr;
    heap_->functions.clear();
}

CefV8Context::~CefV8Context() { Dispose(); }

bool CefV8Context::IsValid() const { return heap_ && heap_->ctx; }

bool CefV8Context::Enter() {
    // Nothing is pushed on failure, so a failed Enter must not be paired with Exit.
    if (!IsValid()) return false;
    cefstandin::g_entered.push_back(this);
    return true;
}

bool CefV8Context::Exit() {
    // Only the innermost context can leave, so calls must nest. Validity is not checked, which
    // lets a context released after Enter still be taken off.
    if (cefstandin::g_entered.empty() || cefstandin::g_entered.back() != this) return false;
    cefstandin::g_entered.pop_back();
    return true;
}

CefRefPtr<CefV8Value> CefV8Context::GetGlobal() {
    if (!IsValid()) return nullptr;
    duk_push_global_object(heap_->ctx);
    // Each call gives a new value with a slot of its own, referring to the same global object.
    CefRefPtr<CefV8Value> global = ScriptAccess::FromStack(heap_, -1);
    duk_pop(heap_->ctx);
    return global;
}

bool CefV8Context::Eval(const CefString& code, const CefString& scriptUrl, CefRefPtr<CefV8Value>& retval,
                        CefString& exception) {
    if (!IsValid()) {
        exception = CefString("the context has been released");
        return false;
    }
    CefRefPtr<CefV8Context> self(this);  // a script may not end the context under us
    std::shared_ptr<ScriptHeap> heap = heap_;
    duk_context* ctx = heap->ctx;
    // While entered, native code called by the script finds this context through GetCurrentContext
    // and can create functions in it.
    Enter();
    const std::string source = cefstandin::ToEngineText(code.ToString16());
    const std::string name = cefstandin::ToEngineText(scriptUrl.ToString16());
    // The compile call takes the file name from the stack top and replaces it with the compiled
    // function or an error.
    duk_push_lstring(ctx, name.data(), name.size());
    // The call runs only if compiling succeeded. Either way one entry remains, a result or an
    // error, and the single pop below removes it.
    bool ok = duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) == 0 && duk_pcall(ctx, 0) == 0;
    if (ok) {
        retval = ScriptAccess::FromStack(heap, -1);
    } else {
        // The safe variant copes with an error whose own toString throws. On failure retval is
        // left untouched, and on success exception is.
        duk_safe_to_string(ctx, -1);
        exception = cefstandin::EngineString(ctx, -1);
    }
    duk_pop(ctx);
    Exit();
    return ok;
}

// ---- CefV8Value ----

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return ScriptAccess::Make(Kind::Undefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return ScriptAccess::Make(Kind::Null); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    CefRefPtr<CefV8Value> v = ScriptAccess::Make(Kind::Bool);
    v->bool_ = value;
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
    CefRefPtr<CefV8Value> v = ScriptAccess::Make(Kind::Int);
    v->number_ = value;
    // The text is stored at creation, so GetStringValue needs no engine for numbers and works
    // without a context.
    v->text_ = CefString(std::to_string(value));
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    CefRefPtr<CefV8Value> v = ScriptAccess::Make(Kind::Double);
    v->number_ = value;
    v->text_ = CefString(cefstandin::NumberText(value));
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    CefRefPtr<CefV8Value> v = ScriptAccess::Make(Kind::String);
    v->text_ = value;
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    // A function lives in a heap, so unlike the other Create calls this one returns null unless a
    // valid context is entered.
    if (!context || !context->IsValid() || !handler) return nullptr;
    std::shared_ptr<ScriptHeap> heap = ScriptAccess::HeapOfContext(*context);
    duk_context* ctx = heap->ctx;
    // Taken before the append, so it is the position the new entry will get; CallHandler reads it
    // back from the hidden property.
    const duk_uint_t index = static_cast<duk_uint_t>(heap->functions.size());
    heap->functions.emplace_back(name, handler);
    duk_push_c_function(ctx, &ScriptAccess::CallHandler, DUK_VARARGS);
    duk_push_uint(ctx, index);
    duk_put_prop_string(ctx, -2, cefstandin::kHandlerKey);
    const std::string engineName = cefstandin::ToEngineText(name.ToString16());
    duk_push_string(ctx, "name");
    duk_push_lstring(ctx, engineName.data(), engineName.size());
    // FORCE lets the definition succeed even where an existing property is not configurable.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    // Stored in the stash before the pop below, which would otherwise drop the last reference to
    // the new function.
    CefRefPtr<CefV8Value> function = ScriptAccess::FromStack(heap, -1);
    duk_pop(ctx);
    ScriptAccess::SetFunctionName(*function, name);
    return function;
}

CefV8Value::~CefV8Value() {
    // Frees the object for garbage collection, unless the heap has already gone. This runs engine
    // code, so the last reference should be dropped on the context's thread.
    if (heap_ && heap_->ctx && slot_ != 0) {
        duk_push_heap_stash(heap_->ctx);
        duk_del_prop_index(heap_->ctx, -1, slot_);
        duk_pop(heap_->ctx);
    }
}

bool CefV8Value::IsValid() const {
    // Plain kinds carry their own data and stay valid after the context is released.
    switch (kind_) {
        case Kind::Object:
        case Kind::Function:
        case Kind::Other:
            return heap_ && heap_->ctx;
        default:
            return true;
    }
}

int32_t CefV8Value::GetIntValue() const {
    if (kind_ == Kind::Int) return static_cast<int32_t>(number_);
    // The range is checked before the cast, which would be undefined outside it. The fraction is
    // cut toward zero: 2.9 gives 2 and -2.9 gives -2, while NaN or 3000000000 gives 0.
    if (kind_ == Kind::Double && std::isfinite(number_) && number_ >= std::numeric_limits<int32_t>::min() &&
        number_ <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(number_);
    return 0;
}

double CefV8Value::GetDoubleValue() const {
    // No conversion takes place: a string value "5" gives 0.
    return kind_ == Kind::Int || kind_ == Kind::Double ? number_ : 0;
}

CefString CefV8Value::GetStringValue() const {
    switch (kind_) {
        case Kind::Undefined:
            return CefString("undefined");
        case Kind::Null:
            return CefString("null");
        case Kind::Bool:
            return CefString(bool_ ? "true" : "false");
        case Kind::Int:
        case Kind::Double:
        case Kind::String:
            return text_;
        default:
            break;
    }
    // The remaining kinds need the engine for their text; after release they give an empty string.
    if (!IsValid()) return {};
    duk_context* ctx = heap_->ctx;
    ScriptAccess::Push(*heap_, *this);
    CefString text;
    // One argument goes in and one result comes out, be it the text or the error, so a single pop
    // fits both. A throwing toString gives an empty string.
    if (duk_safe_call(ctx, &cefstandin::ToStringCall, nullptr, 1, 1) == DUK_EXEC_SUCCESS)
        text = cefstandin::EngineString(ctx, -1);
    duk_pop(ctx);
    return text;
}

bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) {
    if (!IsObject() || !IsValid() || !value) return false;
    duk_context* ctx = heap_->ctx;
    ScriptAccess::Push(*heap_, *this);
    const std::string engineKey = cefstandin::ToEngineText(key.ToString16());
    duk_push_lstring(ctx, engineKey.data(), engineKey.size());
    if (!ScriptAccess::Push(*heap_, *value)) {
        // Removes the object and the key; the refused value was never pushed.
        duk_pop_2(ctx);
        return false;
    }
    // All HAVE flags are set so that each attribute is stated outright. With READONLY, for
    // example, the writable value flag stays off and the property becomes read-only.
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    // Defining can throw, for example when `window` of the global object is redefined without
    // attributes; the protected call turns that into false. One entry is left to pop even though
    // the callback returns nothing.
    const bool ok = duk_safe_call(ctx, &cefstandin::DefinePropertyCall, &flags, 3, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
    return ok;
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key) {
    if (!IsObject() || !IsValid()) return nullptr;
    // A getter may run scripts and native handlers, so the heap record is held by a local
    // reference through the call.
    std::shared_ptr<ScriptHeap> heap = heap_;
    duk_context* ctx = heap->ctx;
    ScriptAccess::Push(*heap, *this);
    const std::string engineKey = cefstandin::ToEngineText(key.ToString16());
    duk_push_lstring(ctx, engineKey.data(), engineKey.size());
    CefRefPtr<CefV8Value> result;
    // A missing property gives a value of kind Undefined, while a getter that throws gives null,
    // so callers must tell the two apart.
    if (duk_safe_call(ctx, &cefstandin::GetPropertyCall, nullptr, 2, 1) == DUK_EXEC_SUCCESS)
        result = ScriptAccess::FromStack(heap, -1);
    duk_pop(ctx);
    return result;
}
