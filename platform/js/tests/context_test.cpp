/*
 * Tests contexts and values against the real JavaScriptCore library, from lazy loading to
 * conversion, calls and exceptions. The first test must run before any other in its process,
 * because the library stays mapped once a context has loaded it. The load failure needs a process
 * of its own for the same reason: the outcome of loading is settled once per process. The
 * remaining tests each make their own contexts and share no script state.
 */
#include <platform/js/context.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace platform::js;
using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

namespace {

// Returns a reference into the given value, or to a static null one when it is no dictionary or
// lacks the key. With a temporary argument the result is valid only within the same full
// expression.
const PropertyValue& member(const PropertyValue& value, const char* key)
{
    static const PropertyValue missing;
    const PropertyDictionary* dictionary = value.dictionary();
    if (!dictionary)
        return missing;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? missing : it->second;
}

bool javaScriptCoreMapped()
{
    // Linux lists the files mapped into the process here, so a loaded library shows up by its file
    // name.
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libjavascriptcoregtk") != std::string::npos;
}

// First in the file: nothing before it in this process may have made a context.
TEST(JSContext, LoadsJavaScriptCoreOnlyWhenTheFirstContextIsMade)
{
    // Also fails if the library is linked into the test program, since it would then be mapped
    // from the start.
    EXPECT_FALSE(javaScriptCoreMapped());
    Context context;
    EXPECT_TRUE(javaScriptCoreMapped());
    EXPECT_EQ(context.evaluate("1 + 1")->toNumber(), 2.0);
}

// A library of that name that is no library comes first on the search path of a fresh process.
TEST(JSContext, FailsItsCallsWhenJavaScriptCoreCannotBeLoaded)
{
    const testing::support::TempDir temporary;
    const std::filesystem::path& dir = temporary.path();
    std::ofstream(dir / "libjavascriptcoregtk-4.1.so.0") << "not a shared object";
    const char* old = std::getenv("LD_LIBRARY_PATH");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    // In this style the child starts the test program anew instead of merely forking. That matters
    // twice: the child has not loaded the library yet, and the dynamic loader reads
    // LD_LIBRARY_PATH only when a process starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's checks are folded into its exit code, because expectations that fail there would
    // not reach the parent. The pattern is matched against the child's standard error, so the
    // logged reason is tested too.
    EXPECT_EXIT(
        {
            Context context;
            bool ok = !context.evaluate("1") && context.makeNumber(1).isUndefined() && !context.makeNumber(1).toNumber()
                && !context.makeString("x").toString() && !context.makeFromJSON("[]")
                && !context.callFunction("f", { context.makeNull() })
                && member(*context.exception(), "message").string()
                && member(*context.exception(), "message").string()->find("libjavascriptcoregtk-4.1.so.0") != std::string::npos;
            context.clearException();
            ok = ok && !context.exception();
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "cannot load libjavascriptcoregtk-4.1.so.0: .*");
    if (old)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        setenv("LD_LIBRARY_PATH", "", 1);
}

struct ConversionCase {
    const char* script;
    PropertyValue expected;
};

TEST(JSContext, EvaluatesToNativeValues)
{
    // Backslashes are doubled so that the script parser, not the C++ compiler, resolves the
    // escapes; the emoji is written as its two surrogates to test that they are joined. The
    // function member must stay in the dictionary as a null entry.
    const ConversionCase cases[] = {
        { "1 + 2", PropertyValue(3) },
        { "0.5", PropertyValue(0.5) },
        { "'caf\\u00e9 \\ud83d\\ude00'", PropertyValue("café 😀") },
        { "true", PropertyValue(true) },
        { "null", PropertyValue() },
        { "undefined", PropertyValue() },
        { "[1, 'a', [false]]", PropertyValue(PropertyArray { 1, "a", PropertyArray { false } }) },
        { "({b: 1, a: {c: 'x'}, f: function() {}})",
            PropertyValue(PropertyDictionary { { "b", 1 }, { "a", PropertyDictionary { { "c", "x" } } }, { "f", PropertyValue() } }) },
    };
    Context context;
    for (const auto& c : cases) {
        auto value = context.evaluate(c.script);
        ASSERT_TRUE(value) << c.script;
        EXPECT_EQ(value->toPropertyValue(), c.expected) << c.script << ": " << describe(value->toPropertyValue());
    }
    EXPECT_FALSE(context.exception());
}

TEST(JSContext, AnswersKindsPropertiesAndElements)
{
    Context context;
    auto object = context.evaluate("({z: 1, a: [1, 2, 3], s: 'text'})");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->isObject());
    EXPECT_FALSE(object->isArray());
    // The names were deliberately not in alphabetical order in the script, so a sorted result
    // would fail.
    EXPECT_EQ(object->propertyNames(), (std::vector<std::string> { "z", "a", "s" }));
    auto array = object->property("a");
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->isArray());
    ASSERT_EQ(array->elements().size(), 3u);
    EXPECT_EQ(array->elements()[2].toNumber(), 3.0);
    EXPECT_TRUE(object->property("missing")->isUndefined());
    EXPECT_EQ(object->property("s")->toString(), "text");
    EXPECT_TRUE(object->property("s")->isString());
    // A script could read this length, but the handle offers properties only for real objects.
    EXPECT_FALSE(context.makeString("x").property("length"));
    EXPECT_TRUE(context.makeBoolean(true).isBoolean());
    EXPECT_TRUE(context.makeNumber(2).isNumber());
    EXPECT_TRUE(context.makeNull().isNull());
    EXPECT_TRUE(context.makeUndefined().isUndefined());
}

TEST(JSContext, RoundTripsJSON)
{
    Context context;
    auto value = context.makeFromJSON(R"({"a":[1,"two",null],"b":{"c":true}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toJSON(), R"({"a":[1,"two",null],"b":{"c":true}})");
    EXPECT_FALSE(context.makeFromJSON("{not json"));
    // Undefined has no JSON form, so the result is none rather than the text "null".
    EXPECT_FALSE(context.makeUndefined().toJSON());
}

TEST(JSContext, CallsAGlobalFunctionWithStringArgumentsUnchanged)
{
    Context context;
    ASSERT_TRUE(context.evaluate("function echo(s, n) { return {text: s, length: s.length, n: n}; }", "echo.js"));
    // The NUL is appended separately because a literal converted to std::string ends at its first
    // NUL. In UTF-16 units the text has 8 + 1 + 10 + 2 + 4 for the lines and their breaks, then 1
    // for U+2028, 1 for the NUL and 2 for the emoji: 29.
    const std::string text = std::string("line one\nline \"two\"\r\n\\end\u2028") + std::string(1, '\0') + "😀";
    auto result = context.callFunction("echo", { context.makeString(text), context.makeNumber(7) });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->property("text")->toString(), text);
    // Every character reaches the script as itself: U+2028 and the emoji's two halves included.
    EXPECT_EQ(result->property("length")->toNumber(), 29.0);
    EXPECT_EQ(result->property("n")->toNumber(), 7.0);

    EXPECT_FALSE(context.callFunction("missing", {}));
    ASSERT_TRUE(context.evaluate("var notAFunction = 3;"));
    EXPECT_FALSE(context.callFunction("notAFunction", {}));
    // Neither a missing global nor a non-function counts as a throw, so nothing may be pending
    // after both failures.
    EXPECT_FALSE(context.exception());
}

TEST(JSContext, KeepsAThrownErrorWithItsNameMessageLineAndColumn)
{
    Context context;
    EXPECT_FALSE(context.evaluate("var a = 1;\n  throw new TypeError('boom');", "broken.js"));
    auto exception = context.exception();
    ASSERT_TRUE(exception);
    EXPECT_EQ(member(*exception, "name"), PropertyValue("TypeError"));
    EXPECT_EQ(member(*exception, "message"), PropertyValue("boom"));
    EXPECT_EQ(member(*exception, "line"), PropertyValue(2));
    // Only the kind is checked, not the exact column.
    EXPECT_TRUE(member(*exception, "column").integer());
    // The script catches this error itself, so the pending TypeError is not replaced; the source
    // name is read from the caught object.
    auto source = context.evaluate("(function() { try { throw new Error(); } catch (e) { return e.sourceURL; } })()", "named.js");
    EXPECT_EQ(source->toString(), "named.js");

    // Reading it, and later calls that succeed, leave it pending.
    EXPECT_TRUE(context.exception());
    EXPECT_TRUE(context.evaluate("2"));
    EXPECT_EQ(context.exception(), exception);

    EXPECT_FALSE(context.evaluate("function f() { throw 'plain'; } f();"));
    // A new throw replaces the pending exception, and a thrown string is reported as that string
    // without error fields.
    EXPECT_EQ(context.exception(), PropertyValue("plain"));
    context.clearException();
    EXPECT_FALSE(context.exception());
}

TEST(JSContext, ReportsThrowsFromCallsAndSyntaxErrors)
{
    Context context;
    EXPECT_FALSE(context.evaluate("function (", "syntax.js"));
    ASSERT_TRUE(context.exception());
    EXPECT_EQ(member(*context.exception(), "name"), PropertyValue("SyntaxError"));

    ASSERT_TRUE(context.evaluate("function fail(x) { throw new RangeError('bad ' + x); }"));
    EXPECT_FALSE(context.callFunction("fail", { context.makeString("input") }));
    // The SyntaxError was never cleared, so this also shows that the later throw took its place.
    EXPECT_EQ(member(*context.exception(), "message"), PropertyValue("bad input"));
}

TEST(JSContext, EachContextHasItsOwnGlobals)
{
    Context first;
    Context second;
    ASSERT_TRUE(first.evaluate("var shared = 'first';"));
    EXPECT_EQ(first.evaluate("typeof shared")->toString(), "string");
    // typeof yields a string even for an undeclared name, so the check does not throw.
    EXPECT_EQ(second.evaluate("typeof shared")->toString(), "undefined");

    // A context may move between threads as long as one uses it at a time.
    std::thread other([&] { EXPECT_EQ(second.evaluate("6 * 7")->toNumber(), 42.0); });
    // Joining before the end of the test keeps second in use by one thread at a time, and keeps it
    // alive while the lambda refers to it.
    other.join();
}

TEST(JSContext, ValuesOutliveTheirContextObject)
{
    std::optional<Value> kept;
    {
        Context context;
        // Only the handle survives this block; its share of the core keeps the script context
        // alive for the lookups below.
        kept = context.evaluate("({list: [1, 2]})");
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->property("list")->elements().size(), 2u);
}

TEST(JSContext, CutsOffSelfReferencesWhenConverting)
{
    Context context;
    // The object contains itself, so a conversion without a depth limit would never end.
    auto value = context.evaluate("var o = {name: 'loop'}; o.self = o; o;");
    ASSERT_TRUE(value);
    EXPECT_EQ(member(value->toPropertyValue(), "name"), PropertyValue("loop"));
    // JSON stringifying throws on a cycle, which leaves an exception pending, whereas the native
    // conversion above just cuts it off.
    EXPECT_FALSE(value->toJSON());
    EXPECT_TRUE(context.exception());
}

} // namespace
