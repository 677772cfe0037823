/*
 * Exercises the model base class through small record types, each built to show one part of the
 * schema. A describe method names the properties, their JSON paths and their rules, and
 * construction, writing, updating, equality and archiving all follow from it. Dictionaries use
 * property names and JSON uses the declared paths, so the tests keep the two forms apart. Failures
 * are compared by domain and code, and LogCapture holds what is logged meanwhile. The last test
 * reads script exceptions from a stand-alone context type.
 */
#include <app/foundation/values/js_exception.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model.h>
#include <app/foundation/values/typed_id.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/keyed_archive.h>

#include <gtest/gtest.h>

#include <unordered_set>

using platform::foundation::Date;

namespace {

// A record with required keys, a nested key path and an identifier through its transformer.
class QVTestLink final : public QVModel<QVTestLink> {
    QV_MODEL(QVTestLink);

public:
    const std::optional<QVKevraOID>& kevraOID() const { return m_kevraOID; }
    const std::optional<std::string>& title() const { return m_title; }
    const std::optional<std::string>& summary() const { return m_summary; }
    const std::optional<std::string>& ownerName() const { return m_ownerName; }
    std::int64_t views() const { return m_views; }

    static void describe(Schema& s)
    {
        // A property without a third argument uses its own name as its JSON path. "owner.name"
        // steps into the object "owner", and the transformer turns the identifier's text into a
        // QVKevraOID and back. The order of the required keys matters, since the first one missing
        // is the one reported.
        s.property("kevraOID", &QVTestLink::m_kevraOID, "kevra_oid", QVStringConvertibleJSONTransformer::transformerForClass<QVKevraOID>())
            .property("title", &QVTestLink::m_title)
            .property("summary", &QVTestLink::m_summary)
            .property("ownerName", &QVTestLink::m_ownerName, "owner.name")
            .property("views", &QVTestLink::m_views)
            .requiredKeys({ "kevraOID", "title" });
    }

private:
    std::optional<QVKevraOID> m_kevraOID;
    std::optional<std::string> m_title;
    std::optional<std::string> m_summary;
    std::optional<std::string> m_ownerName;
    // A plain integer has no state for "not given", so this property is written as 0 even when
    // nobody set it.
    std::int64_t m_views = 0;
};

// Accepts dictionaries with unknown keys and drops those keys. It also serves as the child type of
// QVTestPlain.
class QVTestLenient final : public QVModel<QVTestLenient> {
    QV_MODEL(QVTestLenient);

public:
    const std::optional<std::string>& name() const { return m_name; }
    static void describe(Schema& s) { s.property("name", &QVTestLenient::m_name).ignoresUnknownKeys(); }

private:
    std::optional<std::string> m_name;
};

// Strict counterpart of QVTestLenient: an unknown key in its dictionary is an error. It also holds
// a list of nested models and a date declared as a local property, which only the archive test
// fills.
class QVTestPlain final : public QVModel<QVTestPlain> {
    QV_MODEL(QVTestPlain);

public:
    const std::optional<std::string>& name() const { return m_name; }
    const std::vector<QVTestLenient>& children() const { return m_children; }
    static void describe(Schema& s)
    {
        s.property("name", &QVTestPlain::m_name).property("children", &QVTestPlain::m_children).localProperty("cached", &QVTestPlain::m_cached);
    }

private:
    std::optional<std::string> m_name;
    std::vector<QVTestLenient> m_children;
    std::optional<Date> m_cached;
};

// Media results write their one-byte booleans as 0 and 1.
class QVTestUploadResult final : public QVModel<QVTestUploadResult> {
    QV_MODEL(QVTestUploadResult);

public:
    std::int8_t success() const { return m_success; }
    static void describe(Schema& s)
    {
        // Both flags are one-byte integers that may hold values other than 0 and 1. Listing them
        // as strict booleans folds any such value to 1 on writing, while message stays an ordinary
        // optional.
        s.property("success", &QVTestUploadResult::m_success)
            .property("needsConversion", &QVTestUploadResult::m_needsConversion)
            .property("message", &QVTestUploadResult::m_message)
            .strictBooleanKeys({ "success", "needsConversion" });
    }

private:
    std::int8_t m_success = 0;
    std::int8_t m_needsConversion = 0;
    std::optional<std::string> m_message;
};

// Has three optional texts of which only thumbnail is written as null when it is unset. The unset
// note is simply left out, which shows that the rule applies per key.
class QVTestTemplateInfo final : public QVModel<QVTestTemplateInfo> {
    QV_MODEL(QVTestTemplateInfo);

public:
    static void describe(Schema& s)
    {
        s.property("thumbnail", &QVTestTemplateInfo::m_thumbnail)
            .property("note", &QVTestTemplateInfo::m_note)
            .property("name", &QVTestTemplateInfo::m_name)
            .nullSerializableKeys({ "thumbnail" });
    }

private:
    std::optional<std::string> m_thumbnail;
    std::optional<std::string> m_note;
    std::optional<std::string> m_name;
};

// Plain one-key paths declared out of their written order; the texts "zeta" and "alpha" have
// no JSON form when they read "refused".
class QVTestFlat final : public QVModel<QVTestFlat> {
    QV_MODEL(QVTestFlat);

public:
    static void describe(Schema& s)
    {
        // zeta is declared first, but its path "z" sorts last. A test can therefore tell whether
        // work follows the declared order or the sorted one. The short paths also differ from the
        // property names, so mixing up the two forms would show.
        s.property("zeta", &QVTestFlat::m_zeta, "z", refusing())
            .property("mid", &QVTestFlat::m_mid, "m")
            .property("alpha", &QVTestFlat::m_alpha, "a", refusing())
            .property("count", &QVTestFlat::m_count, "n")
            .property("beta", &QVTestFlat::m_beta, "b")
            .property("gamma", &QVTestFlat::m_gamma, "g")
            .property("delta", &QVTestFlat::m_delta, "d")
            .ignoresUnknownKeys();
    }

private:
    static QVJSONTransformer<std::optional<std::string>> refusing()
    {
        QVJSONTransformer<std::optional<std::string>> transformer;
        // The outer optional reports whether the conversion worked and the inner one is the
        // property's value. The text "A" gives a set inner value, while the number 5 gives an
        // empty outer optional, which means failure.
        transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<std::string>> {
            if (!json.isString())
                return std::nullopt;
            return std::optional<std::string>(json.asString());
        };
        transformer.reverse = [](const std::optional<std::string>& value) -> std::optional<Json::Value> {
            // The value is read without a check, so this may be called only for a property that
            // has one.
            if (*value == "refused")
                return std::nullopt;
            return Json::Value(*value);
        };
        return transformer;
    }

    std::optional<std::string> m_zeta;
    std::optional<std::string> m_mid;
    std::optional<std::string> m_alpha;
    std::int64_t m_count = 0;
    std::optional<std::string> m_beta;
    std::optional<std::string> m_gamma;
    std::optional<std::string> m_delta;
};

// Keeps what the lowest log outlet is given while the test runs.
class LogCapture {
public:
    LogCapture()
    {
        // The sink keeps a pointer to this object, so the capture must stay where it was built for
        // as long as it is installed.
        platform::base::setLogSink([this](platform::base::LogLevel level, std::string_view message) {
            lines.push_back({ level, std::string(message) });
        });
    }
    // Runs before the lines are destroyed, so no later log call reaches a vector that is gone.
    ~LogCapture() { platform::base::setLogSink(nullptr); }
    std::vector<std::pair<platform::base::LogLevel, std::string>> lines;
};

// The smallest dictionary that QVTestLink accepts: its two required keys and nothing else.
PropertyDictionary linkDictionary()
{
    return { { "kevraOID", "abcdefghijkl" }, { "title", "Plan" } };
}

// A text that does not parse marks the test as failed and gives a null value, so the caller can go
// on without reading a missing result.
Json::Value json(std::string_view text)
{
    auto parsed = qv_JSONObjectWithData(text);
    EXPECT_TRUE(parsed.hasValue()) << text;
    return parsed ? *parsed : Json::Value();
}

// Turns JSON into text so that tests compare one string. Members come out sorted by key, so
// expected strings must list them in that order. The result is read unchecked, so the value must
// be writable.
std::string text(const Json::Value& value)
{
    return *qv_dataWithJSONObject(value);
}

struct RequiredCase {
    const char* name;
    PropertyDictionary dictionary;
};

class RequiredKeyTest : public ::testing::TestWithParam<RequiredCase> {};

// A null and an absent key must be indistinguishable to the caller: same domain and code, no user
// info, and exactly one logged error naming the property and the class. The capture has to exist
// before the model is built, or the line would be missed.
TEST_P(RequiredKeyTest, FailsWithTheValidatorsMissingCodeAndLogs)
{
    LogCapture log;
    auto model = QVTestLink::modelWithDictionary(GetParam().dictionary);
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().matches(QVValidatorErrorDomain, -1));
    EXPECT_TRUE(model.error().userInfo().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, platform::base::LogLevel::Error);
    EXPECT_EQ(log.lines[0].second, "missing required title field in QVTestLink");
}

INSTANTIATE_TEST_SUITE_P(Model, RequiredKeyTest, ::testing::Values(
    RequiredCase { "null_marker", { { "kevraOID", "abcdefghijkl" }, { "title", nullptr } } },
    RequiredCase { "absent", { { "kevraOID", "abcdefghijkl" } } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Model, ReportsTheFirstMissingRequiredKeyInDeclaredOrder)
{
    LogCapture log;
    EXPECT_FALSE(QVTestLink::modelWithDictionary({}));
    // Both required keys are missing, yet only one line is logged, so the check stops at the
    // first.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, "missing required kevraOID field in QVTestLink");
}

TEST(Model, UnknownKeysAreDroppedOnlyWhenTheModelSaysSo)
{
    auto lenient = QVTestLenient::modelWithDictionary({ { "name", "a" }, { "colour", "red" } });
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->name(), "a");
    EXPECT_EQ(lenient->dictionaryValue(), (PropertyDictionary { { "name", "a" } }));

    auto strict = QVTestPlain::modelWithDictionary({ { "name", "a" }, { "colour", "red" } });
    ASSERT_FALSE(strict);
    EXPECT_TRUE(strict.error().matches(QVModelMappingErrorDomain, QVModelMappingErrorUnknownKey));
    // The error carries the offending key, so a caller can tell which one was refused.
    EXPECT_EQ(*strict.error().stringValue(QVModelMappingKeyErrorKey), "colour");
}

TEST(Model, RefusesAValueOfTheWrongKind)
{
    // Both required keys are present, so the text given for the integer is the only reason left to
    // refuse.
    auto model = QVTestLink::modelWithDictionary({ { "kevraOID", "abcdefghijkl" }, { "title", "x" }, { "views", "many" } });
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().matches(QVModelMappingErrorDomain, QVModelMappingErrorWrongKind));
}

TEST(Model, DictionaryValueKeepsRequiredKeysAsNullAndDropsOptionalOnes)
{
    auto model = QVTestLink::modelWithDictionary(linkDictionary());
    ASSERT_TRUE(model);
    auto dictionary = model->dictionaryValue();
    EXPECT_EQ(dictionary.count("summary"), 0u) << "optional without value";
    EXPECT_EQ(dictionary.at("title"), PropertyValue("Plan"));
    // views was never given but appears as 0, because an integer cannot be without a value.
    EXPECT_EQ(dictionary.at("views"), PropertyValue(0));


    // Construction never lets a required key through without a value, so the rule shows on
    // a model made without the construction checks.
    auto blank = QVModelAccess<QVTestLink>::make().dictionaryValue();
    // The two required keys appear as null and views as 0, while summary and ownerName are
    // missing. The JSON form below follows the same rule under its own path, kevra_oid.
    EXPECT_EQ(blank, (PropertyDictionary { { "kevraOID", nullptr }, { "title", nullptr }, { "views", 0 } }));
    EXPECT_EQ(text(*QVModelAccess<QVTestLink>::make().JSONDictionary()), R"({"kevra_oid":null,"title":null,"views":0})");
}

// given is the input dictionary and expected is the full dictionary form, including flags the
// input never mentioned.
struct StrictBooleanCase {
    const char* name;
    PropertyDictionary given;
    PropertyDictionary expected;
};

class StrictBooleanTest : public ::testing::TestWithParam<StrictBooleanCase> {};

TEST_P(StrictBooleanTest, WritesZeroOrOneAndNeverLeavesThemOut)
{
    auto model = QVTestUploadResult::modelWithDictionary(GetParam().given);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->dictionaryValue(), GetParam().expected);
}

// The 2 is folded to 1, and a flag missing from the input still appears as 0. The message is
// optional and shows up only in the case that sets it.
INSTANTIATE_TEST_SUITE_P(Model, StrictBooleanTest, ::testing::Values(
    StrictBooleanCase { "two_is_one", { { "success", 2 } }, { { "success", 1 }, { "needsConversion", 0 } } },
    StrictBooleanCase { "false_is_zero", { { "success", false }, { "needsConversion", true } }, { { "success", 0 }, { "needsConversion", 1 } } },
    StrictBooleanCase { "missing_is_zero", { { "message", "m" } }, { { "success", 0 }, { "needsConversion", 0 }, { "message", "m" } } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Model, StrictBooleansAreIntegersInJSON)
{
    auto model = QVTestUploadResult::modelFromJSONDictionary(json(R"({"success":true,"needsConversion":false})"));
    ASSERT_TRUE(model);
    // JSON booleans are accepted on the way in, but the flags leave as the numbers 1 and 0.
    EXPECT_EQ(text(*model->JSONDictionary()), R"({"needsConversion":0,"success":1})");
}

TEST(Model, UpdatingWithNothingGivesTheSameModelAndRefusesANullRequiredKey)
{
    auto model = QVTestLink::modelWithDictionary(linkDictionary());
    ASSERT_TRUE(model);
    // An update without entries must not fall back to defaults: every value is carried over, so
    // the result equals the source.
    auto same = model->modelByUpdatingPropertiesWithDictionary({});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *model);

    LogCapture log;
    // Null means "remove the value", which a required key does not allow, so an update follows the
    // same rule as construction.
    EXPECT_FALSE(model->modelByUpdatingPropertiesWithDictionary({ { "title", nullptr } }));

    // The update names no kevraOID and still passes the required check, so the identifier comes
    // from the original model. The result is a new model, and the source keeps its title.
    auto renamed = model->modelByUpdatingPropertiesWithDictionary({ { "title", "Renamed" }, { "views", 3 } });
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title(), "Renamed");
    EXPECT_EQ(renamed->views(), 3);
    EXPECT_EQ(model->title(), "Plan") << "the original does not change";
    EXPECT_FALSE(model->modelByUpdatingPropertiesWithDictionary({ { "nonsense", 1 } })) << "unknown key in a strict model";
}

TEST(Model, NullSerialisableKeysAloneAreWrittenAsNull)
{
    auto model = QVTestTemplateInfo::modelWithDictionary({ { "name", "t" } });
    ASSERT_TRUE(model);
    EXPECT_EQ(text(*model->JSONDictionary()), R"({"name":"t","thumbnail":null})");
    // The answer uses property names: name because it has a value, thumbnail because its null is
    // written too. note has neither and stays out.
    EXPECT_EQ(model->serializablePropertyKeys(QVTestTemplateInfo::propertyKeys()), (std::set<std::string> { "name", "thumbnail" }));
}

TEST(Model, MapsJSONThroughKeyPathsAndTransformers)
{
    // "extra" and the owner's "id" are not mapped and are ignored, although this same class
    // refuses unknown keys in a dictionary. Strictness applies to the dictionary form, not to JSON
    // members.
    auto model = QVTestLink::modelFromJSONDictionary(
        json(R"({"kevra_oid":"abcdefghijkl","title":"Plan","owner":{"name":"Ada","id":7},"extra":[1,2],"views":12})"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->kevraOID(), QVKevraOID::oidWithString("abcdefghijkl"));
    EXPECT_EQ(model->ownerName(), "Ada");
    EXPECT_EQ(model->views(), 12);
    // Writing rebuilds the nested owner object from its path and holds only what the model kept,
    // so "id" and "extra" do not come back.
    EXPECT_EQ(text(*model->JSONDictionary()), R"({"kevra_oid":"abcdefghijkl","owner":{"name":"Ada"},"title":"Plan","views":12})");
}

// One JSON text with the error domain and code it must produce, since mapping and validation fail
// under different domains.
struct JSONFailureCase {
    const char* name;
    const char* json;
    const char* domain;
    long code;
};

class JSONFailureTest : public ::testing::TestWithParam<JSONFailureCase> {};

TEST_P(JSONFailureTest, RefusesJSONItCannotMap)
{
    LogCapture log;
    auto model = QVTestLink::modelFromJSONDictionary(json(GetParam().json));
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().matches(GetParam().domain, GetParam().code)) << model.error().description();
}

// A null title maps to "no value" and then fails as a missing required key, under the validator's
// domain. The other cases fail during mapping: 1e300 is far outside the range of a 64-bit integer,
// and an owner that is a text leaves nothing for the path "owner.name" to step into.
INSTANTIATE_TEST_SUITE_P(Model, JSONFailureTest, ::testing::Values(
    JSONFailureCase { "required_null", R"({"kevra_oid":"abcdefghijkl","title":null})", QVValidatorErrorDomain, -1 },
    JSONFailureCase { "required_absent", R"({"kevra_oid":"abcdefghijkl"})", QVValidatorErrorDomain, -1 },
    JSONFailureCase { "empty_identifier", R"({"kevra_oid":"","title":"x"})", QVModelMappingErrorDomain, QVModelMappingErrorTransformer },
    JSONFailureCase { "identifier_not_text", R"({"kevra_oid":5,"title":"x"})", QVModelMappingErrorDomain, QVModelMappingErrorTransformer },
    JSONFailureCase { "wrong_kind", R"({"kevra_oid":"abcdefghijkl","title":["x"]})", QVModelMappingErrorDomain, QVModelMappingErrorWrongKind },
    JSONFailureCase { "integer_out_of_range", R"({"kevra_oid":"abcdefghijkl","title":"x","views":1e300})", QVModelMappingErrorDomain, QVModelMappingErrorWrongKind },
    JSONFailureCase { "path_through_text", R"({"kevra_oid":"abcdefghijkl","title":"x","owner":"Ada"})", QVModelMappingErrorDomain, QVModelMappingErrorNotAnObject },
    JSONFailureCase { "not_an_object", R"([1])", QVModelMappingErrorDomain, QVModelMappingErrorNotAnObject }),
    [](auto& info) { return std::string(info.param.name); });

// Gives a value to each property of QVTestFlat, keyed by property name and not by JSON path. It is
// both an input and the expected dictionary form.
PropertyDictionary flatDictionary()
{
    return { { "alpha", "A" }, { "beta", "B" }, { "count", 3 }, { "delta", "D" }, { "gamma", "G" }, { "mid", "M" }, { "zeta", "Z" } };
}

// leftOut holds property names, while json uses the short paths. Do not leave out "count": an
// integer is written as 0 when it is unset, so the dictionary form would no longer equal the
// reduced input.
struct FlatWriteCase {
    const char* name;
    std::vector<std::string> leftOut;
    const char* json;
};

class FlatWriteTest : public ::testing::TestWithParam<FlatWriteCase> {};

// Most properties written, or few: the same object either way, and the same model read back.
TEST_P(FlatWriteTest, WritesOnlyThePropertiesWithValues)
{
    auto dictionary = flatDictionary();
    for (const auto& name : GetParam().leftOut)
        dictionary.erase(name);
    auto model = QVTestFlat::modelWithDictionary(dictionary);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->dictionaryValue(), dictionary);
    auto written = model->JSONDictionary();
    ASSERT_TRUE(written);
    EXPECT_EQ(text(*written), GetParam().json);
    // Reading the written JSON back must give an equal model, so properties left out of the JSON
    // return without a value.
    auto back = QVTestFlat::modelFromJSONDictionary(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *model);
}

// The cases write seven, five and two members. The second drops alpha and zeta, whose paths sort
// first and last, so both ends of the object are covered.
INSTANTIATE_TEST_SUITE_P(Model, FlatWriteTest, ::testing::Values(
    FlatWriteCase { "all", {}, R"({"a":"A","b":"B","d":"D","g":"G","m":"M","n":3,"z":"Z"})" },
    FlatWriteCase { "first_and_last_left_out", { "alpha", "zeta" }, R"({"b":"B","d":"D","g":"G","m":"M","n":3})" },
    FlatWriteCase { "most_left_out", { "alpha", "beta", "delta", "gamma", "zeta" }, R"({"m":"M","n":3})" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Model, ARefusedValueNamesTheFirstRefusedPropertyInDeclaredOrder)
{
    auto dictionary = flatDictionary();
    dictionary["alpha"] = "refused";
    dictionary["zeta"] = "refused";
    // The same two refusals with almost nothing else set. A full and a nearly empty model must
    // name the same property.
    PropertyDictionary sparse { { "alpha", "refused" }, { "zeta", "refused" } };
    for (const auto& given : { dictionary, sparse }) {
        auto model = QVTestFlat::modelWithDictionary(given);
        ASSERT_TRUE(model);
        auto written = model->JSONDictionary();
        ASSERT_FALSE(written) << describe(PropertyValue(given));
        EXPECT_TRUE(written.error().matches(QVModelMappingErrorDomain, QVModelMappingErrorTransformer));
        // alpha's path "a" sorts before "z", so a writer that reported the first failure in sorted
        // order would name alpha here.
        EXPECT_EQ(*written.error().stringValue(QVModelMappingKeyErrorKey), "zeta") << describe(PropertyValue(given));
    }
}

TEST(Model, ReadsPlainKeysAmongMembersItDoesNotMap)
{
    Json::Value many = json(R"({"a":"A","b":"B","d":"D","g":"G","m":"M","n":3,"z":"Z"})");
    // Adds 60 members that sort between "g" and "m", so the seven mapped keys are a small part of
    // 67.
    for (int i = 0; i < 60; ++i)
        many["k" + std::to_string(i)] = i;
    // The first object puts unmapped members before, between and after the mapped ones, including
    // near matches such as "aa" and "mm". Neither object may disturb the seven values.
    const Json::Value objects[] = {
        json(R"({"0":1,"a":"A","aa":[],"b":"B","c":{},"d":"D","g":"G","m":"M","mm":null,"n":3,"y":2,"z":"Z","zz":"x"})"),
        many,
    };
    for (const auto& object : objects) {
        auto model = QVTestFlat::modelFromJSONDictionary(object);
        ASSERT_TRUE(model) << text(object);
        EXPECT_EQ(model->dictionaryValue(), flatDictionary()) << text(object);
    }
    // A null is accepted for an integer as well: count returns to 0 instead of failing as the
    // wrong kind, and alpha has no value.
    auto cleared = QVTestFlat::modelFromJSONDictionary(json(R"({"a":null,"m":"M","n":null,"zz":1})"));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->dictionaryValue(), (PropertyDictionary { { "count", 0 }, { "mid", "M" } }));

    // Property names count here, not paths. "m" is therefore unknown and dropped while "mid" is
    // read, and "alphas" must not be taken for "alpha" although it begins the same way.
    auto fromDictionary = QVTestFlat::modelWithDictionary({ { "aardvark", 1 }, { "alpha", "A" }, { "alphas", 2 }, { "m", "x" }, { "mid", "M" }, { "zz", 3 } });
    ASSERT_TRUE(fromDictionary);
    EXPECT_EQ(fromDictionary->dictionaryValue(), (PropertyDictionary { { "alpha", "A" }, { "count", 0 }, { "mid", "M" } }));
}

TEST(Model, NestedModelsRoundTripThroughJSONAndTheDictionaryForm)
{
    // The second child has an unmapped member "x". It is dropped on reading and is missing from
    // the JSON written at the end.
    auto model = QVTestPlain::modelFromJSONDictionary(json(R"({"name":"root","children":[{"name":"a"},{"name":"b","x":1}]})"));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->children().size(), 2u);
    EXPECT_EQ(model->children()[1].name(), "b");
    // The dictionary form has to be complete enough to build an equal model again, children
    // included.
    auto again = QVTestPlain::modelWithDictionary(model->dictionaryValue());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *model);
    EXPECT_EQ(text(*model->JSONDictionary()), R"({"children":[{"name":"a"},{"name":"b"}],"name":"root"})");
}

TEST(Model, EqualityAndHashingFollowTheValues)
{
    auto a = QVTestLink::modelWithDictionary(linkDictionary());
    auto b = QVTestLink::modelWithDictionary(linkDictionary());
    // Differs from the others only in summary, so one property is enough to make two models
    // unequal.
    auto c = a->modelByUpdatingPropertiesWithDictionary({ { "summary", "s" } });
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(*a, *c);
    std::unordered_set<QVTestLink> set { *a, *b, *c };
    // The set relies on hash and equality together: the two equal models fall into one entry and
    // the third makes the second.
    EXPECT_EQ(set.size(), 2u);
}

TEST(Model, ArchivesAndReadsBackThroughTheKeyedArchive)
{
    // The child is given as a dictionary and becomes a QVTestLenient while the parent is built.
    // The date takes the local property through the archive as well.
    auto model = QVTestPlain::modelWithDictionary({ { "name", "n" }, { "cached", Date::fromTimeIntervalSince1970(1000) },
        { "children", PropertyArray { PropertyDictionary { { "name", "c" } } } } });
    ASSERT_TRUE(model);
    auto encoded = platform::foundation::encodeKeyedArchive({ { "root", model->archivedValue() } });
    auto decoded = platform::foundation::decodeKeyedArchive(encoded);
    ASSERT_TRUE(decoded);
    // The name "root" must match the one used for encoding, since values are looked up by it.
    auto back = QVTestPlain::modelWithArchivedValue(decoded->at("root"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *model);
    EXPECT_FALSE(QVTestLenient::modelWithArchivedValue(decoded->at("root"))) << "another class's archive";
}

TEST(Model, DescriptionNamesTheClassAndItsValues)
{
    auto model = QVTestLenient::modelWithDictionary({ { "name", "a" } });
    auto description = model->description();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins this way. The address after "0x" differs between runs and is not compared.
    EXPECT_EQ(description.rfind("<QVTestLenient: 0x", 0), 0u) << description;
    EXPECT_NE(description.find("name = \"a\";"), std::string::npos) << description;
}

TEST(JSException, ReadsNameMessageAndPositionFromTheExceptionObject)
{
    // The reader needs nothing but an exception method that gives an optional value, so this small
    // type can take the place of a script context.
    struct Context {
        std::optional<PropertyValue> pending;
        std::optional<PropertyValue> exception() const { return pending; }
    };
    Context thrown { PropertyDictionary { { "name", "TypeError" }, { "message", "x is undefined" }, { "line", 3 }, { "column", 7 } } };
    auto record = qv_lastJSException(thrown);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name(), "TypeError");
    EXPECT_EQ(record->line(), 3);
    EXPECT_EQ(record->column(), 7);
    // The whole thrown value is kept beside the fields read from it, so members without an
    // accessor are not lost.
    EXPECT_EQ(record->exceptionObject(), *thrown.pending);

    // A script can throw a plain text, which has no members to read. The name is then absent and
    // both positions are -1, but there is still a record.
    Context primitive { PropertyValue("boom") };
    auto fromText = qv_lastJSException(primitive);
    ASSERT_TRUE(fromText);
    EXPECT_FALSE(fromText->name());
    EXPECT_EQ(fromText->line(), -1);
    EXPECT_EQ(fromText->column(), -1);

    // Without a pending exception there is no record at all, which differs from a record whose
    // fields are empty.
    EXPECT_FALSE(qv_lastJSException(Context {}));
}

} // namespace
