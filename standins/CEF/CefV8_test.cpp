/*
 * Exercises script contexts through their public calls: text going in and out, native functions
 * and their handler, property attributes, a disposed context and the names of the global object.
 * Each test makes its own context, puts values in with SetValue on the global object and reads
 * results back through the Eval helper. Native calls land in a Recorder, whose notes the test then
 * compares. Steps within a test build on each other, because its scripts share one global object.
 */
#include "CefV8.h"

#include <gtest/gtest.h>

namespace {

CefRefPtr<CefV8Context> NewContext() {
    CefRefPtr<CefBrowser> browser = new CefBrowser(1, nullptr);
    return CefV8Context::Create(browser, new CefFrame(browser, 1, "http://127.0.0.1/", nullptr));
}

// Null means the script did not compile or threw; `error` then receives the text if the caller
// passed one. On success `error` is left untouched.
CefRefPtr<CefV8Value> Eval(CefRefPtr<CefV8Context> context, const char* code, CefString* error = nullptr) {
    CefRefPtr<CefV8Value> result;
    CefString exception;
    if (!context->Eval(code, "test.js", result, exception)) {
        if (error) *error = exception;
        return nullptr;
    }
    return result;
}

TEST(CefV8, TextCrossesIntoAndOutOfScriptsUnchanged) {
    // Lengths count UTF-16 units, as a script's `length` does: the emoji text is 2 + 5 = 7. The
    // explicit 12 and 10 keep the lone surrogates and the embedded NUL, where a plain literal
    // would stop at the NUL.
    const std::u16string texts[] = {
        u"", u"plain", u"Grüße 日本語", u"\U0001F600 pair", std::u16string(u"lone \xD800 and \xDFFF", 12),
        std::u16string(u"nul\0inside", 10), std::u16string(100000, u'\u20AC')};
    CefRefPtr<CefV8Context> context = NewContext();
    ASSERT_TRUE(context);
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const std::u16string& text : texts) {
        ASSERT_TRUE(global->SetValue("v", CefV8Value::CreateString(text), V8_PROPERTY_ATTRIBUTE_NONE));
        EXPECT_EQ(Eval(context, "v.length")->GetIntValue(), static_cast<int>(text.size()));
        CefRefPtr<CefV8Value> back = Eval(context, "v + ''");
        ASSERT_TRUE(back && back->IsString());
        EXPECT_TRUE(back->GetStringValue().ToString16() == text) << text.size();
    }
}

// Records its calls; answers as told.
class Recorder : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        calls.push_back(name.ToString() + "/" + std::to_string(arguments.size()));
        if (!arguments.empty()) texts.push_back(arguments[0]->GetStringValue().ToString());
        // Setting the exception does not end the call: 'throw' still gets retval 7 and true, so
        // the test shows that the exception wins over a return value.
        if (!arguments.empty() && arguments[0]->GetStringValue() == CefString("throw")) exception = "refused here";
        if (!arguments.empty() && arguments[0]->GetStringValue() == CefString("unhandled")) return false;
        current = CefV8Context::GetCurrentContext();
        retval = CefV8Value::CreateInt(7);
        return true;
    }
    std::vector<std::string> calls;
    std::vector<std::string> texts;
    CefRefPtr<CefV8Context> current;
};

TEST(CefV8, NativeFunctionsCallTheirHandler) {
    CefRefPtr<CefV8Context> context = NewContext();
    CefRefPtr<Recorder> recorder = new Recorder();
    // Must come before Enter, while no context is current, so that CreateFunction gives null.
    EXPECT_FALSE(CefV8Value::CreateFunction("f", recorder.get())) << "no current context";
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("Native", recorder.get());
    ASSERT_TRUE(function && function->IsFunction());
    ASSERT_TRUE(context->GetGlobal()->SetValue("Native", function, V8_PROPERTY_ATTRIBUTE_NONE));
    context->Exit();

    // The handler's 7 comes back as a number the script can add to: 7 + 1 = 8.
    EXPECT_EQ(Eval(context, "Native('a', 2) + 1")->GetIntValue(), 8);
    EXPECT_TRUE(recorder->current.get() == context.get());
    EXPECT_TRUE(Eval(context, "Native('unhandled')")->IsUndefined());
    CefString error;
    EXPECT_FALSE(Eval(context, "Native('throw')", &error));
    EXPECT_NE(error.ToString().find("refused here"), std::string::npos) << error.ToString();
    // A script's result is the value of its last statement, here the one in the catch block;
    // `e.message` is the handler's text with nothing added.
    EXPECT_EQ(Eval(context, "try { Native('throw') } catch (e) { 'caught ' + e.message }")->GetStringValue().ToString(),
              "caught refused here");
    EXPECT_EQ(Eval(context, "Native.name")->GetStringValue().ToString(), "Native");
    EXPECT_EQ(recorder->calls.front(), "Native/2");

    // Attributes: NONE can be replaced and deleted; READONLY keeps its value.
    EXPECT_EQ(Eval(context, "Native = 5; delete Native; typeof Native")->GetStringValue().ToString(), "undefined");
    ASSERT_TRUE(context->GetGlobal()->SetValue("fixed", CefV8Value::CreateInt(1),
                                               static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                                                       V8_PROPERTY_ATTRIBUTE_DONTDELETE)));
    // Outside strict mode, assigning to a read-only property is silently ignored, so the script
    // goes on and reads 1.
    EXPECT_EQ(Eval(context, "fixed = 2; fixed")->GetIntValue(), 1);
    EXPECT_FALSE(context->GetGlobal()->SetValue("fixed", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE));

    // Released: the heap is gone, values that pointed into it are no longer valid.
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // `global` is taken before Dispose so that a handle outlives the heap; using it must then fail
    // quietly.
    context->Dispose();
    EXPECT_FALSE(global->IsValid());
    EXPECT_FALSE(global->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_FALSE(Eval(context, "1"));
}

// The global object is `window` and `self` as in a browser; `window` cannot be replaced.
TEST(CefV8, TheGlobalObjectIsWindowAndSelf) {
    CefRefPtr<CefV8Context> context = NewContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->GetGlobal()->SetValue("answer", CefV8Value::CreateInt(42), V8_PROPERTY_ATTRIBUTE_NONE));
    // Order matters, as the cases share one context: `self = 2` replaces `self` for good and so
    // follows the case that compares it with `this`. String() turns booleans and numbers into text
    // for the one comparison below.
    const std::pair<const char*, const char*> cases[] = {
        {"typeof window", "object"},
        {"String(window === this && self === this && window.window === window)", "true"},
        {"String(window.answer)", "42"},
        {"var declared = 5; String(window.declared)", "5"},
        {"window.assigned = 6; String(assigned)", "6"},
        {"window = 1; typeof window", "object"},
        {"self = 2; String(self)", "2"},
    };
    for (const auto& [code, expected] : cases) {
        CefString error;
        CefRefPtr<CefV8Value> result = Eval(context, code, &error);
        ASSERT_TRUE(result) << code << ": " << error.ToString();
        EXPECT_EQ(result->GetStringValue().ToString(), expected) << code;
    }
}

}  // namespace
