/*
 * Checks the steps and their chains by subscribing to the signals and comparing the values or the
 * error collected. Failures are checked at two levels: the outer error with code -1 and the input,
 * and the nested error when the step gave a cause. Other tests pin down when a step runs, which
 * errors are wrapped, and on which thread a decorator applies.
 */
#include <app/foundation/async/continuation.h>

#include <platform/foundation/base64.h>

#include <gtest/gtest.h>

#include <thread>

using platform::reactive::Signal;

namespace {

struct Outcome {
    std::vector<std::any> values;
    std::optional<Error> error;
};

Outcome collect(const Signal<std::any>& signal)
{
    Outcome outcome;
    // The handlers write to a local by reference, so this suits only signals that deliver
    // everything while subscribe() runs.
    signal.subscribe([&](const std::any& v) { outcome.values.push_back(v); }, [&](const Error& e) { outcome.error = e; });
    return outcome;
}

std::any bytes(const std::string& text)
{
    return platform::foundation::Data(text.begin(), text.end());
}

TEST(Continuation, Base64ThenJSONDeliversTheObject)
{
    auto chain = QVContinuationCompose({ qv_dataFromBase64String(), qv_jsonObjectFromData() });
    // Line breaks inside Base64 are skipped.
    auto encoded = platform::foundation::base64Encode(std::string_view(R"({"a":1})"));
    // The seven bytes of text encode to twelve characters, so the break falls between two groups
    // of four.
    encoded.insert(4, "\n");
    auto outcome = collect(chain(std::string(encoded)));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_EQ(std::any_cast<Json::Value>(outcome.values[0])["a"].asInt(), 1);

    auto text = collect(QVContinuationCompose({ qv_dataFromBase64String(), qv_utf8StringFromData() })(encoded));
    EXPECT_EQ(std::any_cast<std::string>(text.values.at(0)), R"({"a":1})");
}

// Read as every answer is: a string's ill-formed byte and unpaired surrogate become U+FFFD.
TEST(Continuation, JSONWithAnIllFormedByteAndAnUnpairedSurrogateReadsWithReplacements)
{
    auto outcome = collect(qv_jsonObjectFromData()(bytes("{\"a\":\"x\xff" "y\\ud800z\",\"b\":\"\\udc00\"}")));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    const auto& json = std::any_cast<const Json::Value&>(outcome.values[0]);
    EXPECT_EQ(json["a"].asString(), "x\xEF\xBF\xBDy\xEF\xBF\xBDz");
    EXPECT_EQ(json["b"].asString(), "\xEF\xBF\xBD");
}

// One failing input for one step. `step` is the function that makes the continuation, so the step
// is created inside the test. `nested` tells whether it fills in its Error or just returns
// nothing.
struct FailureCase {
    const char* name;
    QVContinuation (*step)();
    std::any input;
    bool nested;
};

class ContinuationFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ContinuationFailureTest, FailsWithMinusOneTheInputAndTheNestedError)
{
    auto& c = GetParam();
    auto outcome = collect(c.step()(c.input));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(QVContinuationErrorDomain, -1));
    // Only the presence of the input is checked, as its type differs from case to case.
    EXPECT_TRUE(outcome.error->value(QVContinuationErrorInputKey));
    EXPECT_EQ(outcome.error->errorValue(QVContinuationErrorNestedErrorKey) != nullptr, c.nested);
}

// "abcde" has only alphabet characters, but five of them leave a last group of one, too short for
// a byte. 0xff occurs nowhere in UTF-8. The number 42 is good JSON and fails only for being
// neither array nor object. The int 7 fails the type check, which gives no cause, hence no nested
// error.
INSTANTIATE_TEST_SUITE_P(Continuation, ContinuationFailureTest, ::testing::Values(
    FailureCase { "not_base64", qv_dataFromBase64String, std::string("abcde"), false },
    FailureCase { "not_utf8", qv_utf8StringFromData, bytes("\xff\xfe"), false },
    FailureCase { "bare_number_is_refused", qv_jsonObjectFromData, bytes("42"), true },
    FailureCase { "not_json", qv_jsonObjectFromData, bytes("{nope"), true },
    FailureCase { "unwritable_json", qv_dataFromJSONObject, Json::Value("text"), true },
    FailureCase { "wrong_input_kind", qv_utf8StringFromData, 7, false }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Continuation, FailureKeepsTheTextInputAndMarksNone)
{
    auto notBase64 = collect(qv_dataFromBase64String()(std::string("abcde")));
    ASSERT_TRUE(notBase64.error);
    // The input is stored as a std::any inside the error's value, so it is unwrapped twice; the
    // "(null)" mark below is a plain string.
    EXPECT_EQ(std::any_cast<std::string>(std::get<std::any>(*notBase64.error->value(QVContinuationErrorInputKey))), "abcde");

    auto none = collect(qv_utf8StringFromData()(std::any()));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(*none.error->stringValue(QVContinuationErrorInputKey), "(null)");
}

TEST(Continuation, AssertPassesTheInputItselfOrFails)
{
    // The predicate's any_cast throws on anything but an int, so the inputs here must be ints.
    auto positive = qv_assert([](const std::any& v) { return std::any_cast<int>(v) > 0; });
    EXPECT_EQ(std::any_cast<int>(collect(positive(5)).values.at(0)), 5);
    auto refused = collect(positive(-5));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(std::any_cast<int>(std::get<std::any>(*refused.error->value(QVContinuationErrorInputKey))), -5);
}

TEST(Continuation, EmptyCompositionDeliversItsInput)
{
    // With no steps to append, the signal made from the input is returned as it is.
    EXPECT_EQ(std::any_cast<int>(collect(QVContinuationCompose({})(3)).values.at(0)), 3);
}

TEST(Continuation, ChainStopsAtTheFailingStepAndRunsNothingBeforeSubscription)
{
    std::vector<int> ran;
    // `ran` is captured by reference to record the order; `n` and `fail` are copied, since the
    // step outlives this call.
    auto step = [&](int n, bool fail) {
        return QVContinuationCreate([&ran, n, fail](const std::any& input, Error* error) -> std::any {
            ran.push_back(n);
            if (fail) {
                *error = Error("Step", 9);
                return {};
            }
            return input;
        });
    };
    auto chain = QVContinuationCompose({ step(1, false), step(2, true), step(3, false) });
    auto signal = chain(std::string("in"));
    // Composing defers even the first step, because it is called from flattenMap and not by the
    // chain itself.
    EXPECT_TRUE(ran.empty());
    auto outcome = collect(signal);
    EXPECT_EQ(ran, (std::vector<int> { 1, 2 }));
    ASSERT_TRUE(outcome.error);
    // The step's own code 9 is one level down. The error is wrapped once, by the failing step, and
    // not again on its way through the chain.
    EXPECT_EQ(outcome.error->code(), -1);
    EXPECT_TRUE(outcome.error->errorValue(QVContinuationErrorNestedErrorKey)->matches("Step", 9));
}

TEST(Continuation, CreatedStepRunsWhenCalledAndReplaysToEverySubscriber)
{
    int runs = 0;
    auto step = QVContinuationCreate([&](const std::any& input, Error*) -> std::any {
        ++runs;
        return input;
    });
    auto signal = step(1);
    // Nobody has subscribed yet. The signal holds the finished output, so the two subscriptions
    // below do not run the body again.
    EXPECT_EQ(runs, 1);
    collect(signal);
    collect(signal);
    EXPECT_EQ(runs, 1);
}

TEST(Continuation, HandWrittenErrorsPassThroughUnchanged)
{
    // Not made with QVContinuationCreate, so nothing wraps its error and code -7 arrives as it is.
    QVContinuation own = [](const std::any&) { return Signal<std::any>::error(Error("Mine", -7)); };
    auto outcome = collect(QVContinuationCompose({ qv_assert([](const std::any&) { return true; }), own })(1));
    EXPECT_TRUE(outcome.error->matches("Mine", -7));
}

TEST(Continuation, DecoratorAppliesOnlyOnItsThreadWhileInstalled)
{
    int decorated = 0;
    // Declared with the exact type, because the lookup is an any_cast; a bare lambda put in the
    // dictionary would not be found.
    QVContinuationDecorator decorator = [&](QVContinuation inner) {
        ++decorated;
        return inner;
    };
    qv_threadDictionary()[QVContinuationContextKey] = decorator;
    // Creating the step is enough to call the decorator; the step itself is never run.
    qv_assert([](const std::any&) { return true; });
    // The new thread has a dictionary of its own without the entry, so the count stays at 1.
    std::thread([&] { qv_assert([](const std::any&) { return true; }); }).join();
    EXPECT_EQ(decorated, 1);
    // The decorator refers to a local of this test, so left in place it would be called with a
    // dangling reference by later tests on this thread.
    qv_threadDictionary().erase(QVContinuationContextKey);
    qv_assert([](const std::any&) { return true; });
    EXPECT_EQ(decorated, 1);
}

// A model whose property goes by "x" in a dictionary and sits at "pos.x" in JSON, so the test can
// tell the two forms apart.
class Point final : public QVModel<Point> {
    QV_MODEL(Point);

public:
    const std::optional<std::int64_t>& x() const { return m_x; }
    static void describe(QVModelSchema<Point>& s) { s.property("x", &Point::m_x, "pos.x").requiredKeys({ "x" }); }

private:
    std::optional<std::int64_t> m_x;
};

TEST(Continuation, ModelSteps)
{
    platform::foundation::PropertyDictionary dictionary;
    dictionary["x"] = platform::foundation::PropertyValue(std::int64_t(4));
    auto toJSON = QVContinuationCompose({ qv_modelFromDictionaryOfClass<Point>(), qv_jsonDictionaryFromModel<Point>() });
    auto json = collect(toJSON(dictionary));
    ASSERT_FALSE(json.error);
    auto value = std::any_cast<Json::Value>(json.values.at(0));
    // The 4 went in under the flat key "x" and comes out nested, and the step below reads it back
    // from there.
    EXPECT_EQ(value["pos"]["x"].asInt(), 4);
    auto back = collect(qv_modelFromJSONDictionaryOfClass<Point>()(value));
    EXPECT_EQ(std::any_cast<Point>(back.values.at(0)).x(), 4);

    // An empty dictionary lacks the required "x", so the cause comes from validation and is nested
    // like that of other steps.
    auto missing = collect(qv_modelFromDictionaryOfClass<Point>()(platform::foundation::PropertyDictionary {}));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->errorValue(QVContinuationErrorNestedErrorKey)->domain(), QVValidatorErrorDomain);
}

} // namespace
