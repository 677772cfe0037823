/*
 * Checks the kevra descriptor, a value read from and written to JSON, and the observable kevra
 * object that holds one. Descriptors are made either from JSON text, through `file` and `read`, or
 * from a property dictionary, through `descriptor`; both routes must apply the same validation and
 * preview rewriting. Later tests put descriptors into kevras to compare identity, and set
 * properties by name to see what observers receive. Apart from the helpers, each test builds its
 * own objects and shares nothing with the others.
 */
#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>

#include <app/foundation/values/json_writer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

Json::Value parse(const std::string& text)
{
    auto json = qv_JSONObjectWithData(text);
    EXPECT_TRUE(json.hasValue()) << text;
    // A failed parse is recorded above and a null value goes on to the model, so the caller still
    // gets a result to test.
    return json ? *json : Json::Value();
}

// The required four plus whatever a case adds.
std::string file(const std::string& extra)
{
    // `extra` comes without a leading comma; one is added only when there is something to follow
    // it, since a trailing comma would break the JSON.
    return R"({"lid":"L1","owner":7,"currentVersion":3,"xmlSchemaVersion":"0")" + (extra.empty() ? "" : "," + extra) + "}";
}

Expected<QVKevraDescriptor> read(const std::string& text)
{
    return QVKevraDescriptor::modelFromJSONDictionary(parse(text));
}

QVKevraDescriptor descriptor(PropertyDictionary values)
{
    // emplace leaves an existing key alone, so the caller's values win: { "currentVersion", 0 }
    // stays 0, and the 1 below is used only when the key is absent. "localID" has no default here,
    // so callers pass it.
    values.emplace("ownerUserID", 1);
    values.emplace("currentVersion", 1);
    values.emplace("xmlSchemaVersion", "0");
    auto made = QVKevraDescriptor::modelWithDictionary(values);
    EXPECT_TRUE(made.hasValue());
    return *made;
}

// Goes all the way through text rather than handing the JSON value straight back, so number and
// string formatting are part of the round trip.
QVKevraDescriptor writtenAndRead(const QVKevraDescriptor& d)
{
    auto json = d.JSONDictionary();
    EXPECT_TRUE(json.hasValue());
    auto text = qv_dataWithJSONObject(*json);
    EXPECT_TRUE(text.hasValue());
    auto back = read(*text);
    EXPECT_TRUE(back.hasValue()) << *text;
    return *back;
}

TEST(KevraDescriptor, ReadsTheFileFormat)
{
    // Flags are given as both numbers and booleans on purpose, as either form has to be read. The
    // .9 on "created" must be dropped.
    auto d = read(file(R"("oid":"abc","dir":"S1","title":"T","created":1500000000.9,"privacy":"hidden","isEditable":1,)"
                       R"("canComment":true,"isDeletable":0,"isCopiable":false,"hasLocalChanges":true)"));
    ASSERT_TRUE(d.hasValue());
    EXPECT_EQ(d->localID(), "L1");
    EXPECT_EQ(d->oid(), "abc");
    EXPECT_EQ(d->storageID(), "S1");
    EXPECT_EQ(d->ownerUserID(), 7);
    EXPECT_EQ(d->createDate()->timeIntervalSince1970(), 1500000000.0);
    EXPECT_EQ(d->privacy(), QVKevraPrivacyHidden);
    EXPECT_TRUE(d->isEditable());
    EXPECT_TRUE(d->canComment());
    EXPECT_FALSE(d->isDeletable());
    EXPECT_FALSE(d->isCopiable());
    EXPECT_TRUE(d->hasLocalChanges());
    // No "onlineVersion": it starts at the current version.
    EXPECT_EQ(d->onlineVersion(), 3);
    // A given online version is kept even though it differs from the current version, which `file`
    // sets to 3.
    EXPECT_EQ(read(file(R"("onlineVersion":9)"))->onlineVersion(), 9);
}

TEST(KevraDescriptor, WritesCompactlyWithWholeSecondsWordsAndFlagNumbers)
{
    // The date keeps its .9 in memory; it is lost only on writing. Privacy is the number 2 here
    // and the word "hidden" in the file.
    auto d = descriptor({ { "localID", "L" }, { "createDate", Date::fromTimeIntervalSince1970(1500000000.9) }, { "privacy", 2 },
        { "isEditable", true } });
    auto json = d.JSONDictionary();
    ASSERT_TRUE(json.hasValue());
    EXPECT_EQ((*json)["created"].asInt64(), 1500000000);
    EXPECT_TRUE((*json)["created"].isIntegral());
    EXPECT_EQ((*json)["privacy"].asString(), "hidden");
    EXPECT_EQ((*json)["isEditable"], Json::Value(1));
    // "isCopiable" was not given, yet it is written out, as 0. Flags are compared with numbers
    // because a JSON true is not equal to 1.
    EXPECT_EQ((*json)["isCopiable"], Json::Value(0));
    auto back = writtenAndRead(d);
    EXPECT_NE(back, d) << "the fraction of a second is gone";
    EXPECT_EQ(back.createDate()->timeIntervalSince1970(), 1500000000.0);
    // The first trip already dropped the fraction, so a second one must change nothing.
    EXPECT_EQ(writtenAndRead(back), back);
    // Zero is a real date, the start of 1970, and must not be taken for a missing one.
    EXPECT_EQ(read(file(R"("created":0)"))->createDate()->timeIntervalSince1970(), 0.0);
}

TEST(KevraDescriptor, RewritesAVariantZeroPreviewOnce)
{
    // Among these, only the URL that ends in "_0_0.png" is changed: it becomes "_3_0.png" with a
    // query added. With a query after the name, or with "_1_0", it stays as given. The rewritten
    // URL therefore no longer matches, which keeps repeated reads stable.
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        { "https://p.test/a/b_0_0.png", "https://p.test/a/b_3_0.png?fallback_with_redirect=false" },
        { "https://p.test/a/b_0_0.png?x=1", "https://p.test/a/b_0_0.png?x=1" },
        { "https://p.test/a/b_1_0.png", "https://p.test/a/b_1_0.png" },
    };
    for (const auto& c : cases) {
        auto fromFile = read(file(std::string(R"("previewUrl":")") + c.given + "\""));
        ASSERT_TRUE(fromFile.hasValue()) << c.given;
        EXPECT_EQ(fromFile->thumbnailURL()->absoluteString(), c.expected);
        auto fromDictionary = descriptor({ { "localID", "L" }, { "thumbnailURL", c.given } });
        EXPECT_EQ(fromDictionary.thumbnailURL()->absoluteString(), c.expected);
        EXPECT_EQ(writtenAndRead(*fromFile), *fromFile) << "rewriting again changes nothing";
    }
    // The update route must rewrite too, or a preview set later would differ from the same one
    // read from a file.
    auto updated = descriptor({ { "localID", "L" } }).modelByUpdatingPropertiesWithDictionary({ { "thumbnailURL", "https://p.test/c_0_0.png" } });
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->thumbnailURL()->absoluteString(), "https://p.test/c_3_0.png?fallback_with_redirect=false");
}

TEST(KevraDescriptor, RequiredKeysDecideWhetherAFileIsReadable)
{
    // MissingKey also requires the validator's error with code -1, while Refused only requires
    // that the read fails.
    enum Outcome { Readable, MissingKey, Refused };
    struct Case {
        const char* name;
        std::string text;
        Outcome outcome;
    } cases[] = {
        { "null schema version", R"({"lid":"L","owner":1,"currentVersion":1,"xmlSchemaVersion":null})", MissingKey },
        { "no lid", R"({"owner":1,"currentVersion":1,"xmlSchemaVersion":"0"})", MissingKey },
        { "no owner", R"({"lid":"L","currentVersion":1,"xmlSchemaVersion":"0"})", MissingKey },
        { "no version", R"({"lid":"L","owner":1,"xmlSchemaVersion":"0"})", MissingKey },
        { "unknown privacy word", file(R"("privacy":"secret")"), Refused },
        { "empty schema version", R"({"lid":"L","owner":1,"currentVersion":1,"xmlSchemaVersion":""})", Readable },
        { "unknown key", file(R"("colour":"red")"), Readable },
    };
    for (const auto& c : cases) {
        auto d = read(c.text);
        // A null schema version counts as missing, but an empty string counts as present, so that
        // file is readable. Unknown keys do no harm, while an unknown privacy word fails the read.
        EXPECT_EQ(d.hasValue(), c.outcome == Readable) << c.name;
        if (c.outcome == MissingKey && !d) {
            EXPECT_TRUE(d.error().matches(QVValidatorErrorDomain, -1)) << c.name << ": " << d.error().description();
        }
    }
    auto empty = read(R"({"lid":"L","owner":1,"currentVersion":1,"xmlSchemaVersion":""})");
    // An empty version is readable but belongs to neither family, so code that picks by version
    // must handle a result where both answers are false.
    EXPECT_FALSE(QVXMLSchemaVersionIsZUI(empty->xmlSchemaVersion()));
    EXPECT_FALSE(QVXMLSchemaVersionIsBrio(empty->xmlSchemaVersion()));
    EXPECT_TRUE(QVXMLSchemaVersionIsZUI(std::string("0")));
    EXPECT_TRUE(QVXMLSchemaVersionIsBrio(std::string("2")));
    EXPECT_FALSE(QVXMLSchemaVersionIsBrio(std::nullopt));
    // Calls the model directly because `descriptor` would fill in the missing "currentVersion".
    auto missing = QVKevraDescriptor::modelWithDictionary({ { "localID", "L" }, { "ownerUserID", 1 }, { "xmlSchemaVersion", "0" } });
    ASSERT_FALSE(missing.hasValue());
    EXPECT_TRUE(missing.error().matches(QVValidatorErrorDomain, -1));
}

TEST(KevraDescriptor, StubsAndOnboardingKevras)
{
    // A local stub has version 0 and no oid. The two lines after this each break one of those
    // conditions.
    EXPECT_TRUE(descriptor({ { "localID", "L" }, { "currentVersion", 0 } }).isLocalStub());
    EXPECT_FALSE(descriptor({ { "localID", "L" }, { "currentVersion", 0 }, { "oid", "o" } }).isLocalStub());
    EXPECT_FALSE(descriptor({ { "localID", "L" }, { "currentVersion", 1 } }).isLocalStub());
    // What decides here is the missing storage id; adding "S" is enough to turn the answer around.
    EXPECT_TRUE(descriptor({ { "localID", "L" } }).isOnlineOnly());
    EXPECT_FALSE(descriptor({ { "localID", "L" }, { "storageID", "S" } }).isOnlineOnly());
    // The owner number has to match exactly: one higher already gives false.
    EXPECT_TRUE(descriptor({ { "localID", "L" }, { "ownerUserID", 211651161 } }).isOnboardingKevra());
    EXPECT_FALSE(descriptor({ { "localID", "L" }, { "ownerUserID", 211651162 } }).isOnboardingKevra());
}

// Adds nothing but its own type, so a different answer from isSameKevra can come only from the
// type.
class QVKevraSubclass final : public QVKevra {
public:
    static std::shared_ptr<QVKevraSubclass> make() { return std::shared_ptr<QVKevraSubclass>(new QVKevraSubclass()); }
};

// Passing nullopt gives a kevra without a descriptor.
std::shared_ptr<QVKevra> kevra(std::optional<QVKevraDescriptor> d)
{
    auto k = QVKevra::create();
    k->setDescriptor(std::move(d));
    return k;
}

TEST(KevraDescriptor, SameDescriptorAndSameKevraRules)
{
    auto withIDs = [](std::optional<std::string> lid, std::optional<std::string> oid) {
        PropertyDictionary values { { "localID", lid ? PropertyValue(*lid) : PropertyValue("unused") } };
        if (oid)
            values.emplace("oid", *oid);
        auto d = descriptor(values);
        if (!lid)
            return *d.modelByUpdatingPropertiesWithDictionary({ { "localID", "placeholder" } });
        return d;
    };
    // When both sides have an oid, the oids alone decide, so L1/O and L2/O are the same while L/O1
    // and L/O2 are not. If either side lacks one, the local ids decide, so L/O1 matches L without
    // an oid.
    struct Case {
        const char* name;
        QVKevraDescriptor a, b;
        bool same;
    } cases[] = {
        { "equal oids, other local ids", withIDs("L1", "O"), withIDs("L2", "O"), true },
        { "equal local ids, other oids", withIDs("L", "O1"), withIDs("L", "O2"), false },
        { "equal local ids, one oid", withIDs("L", "O1"), withIDs("L", std::nullopt), true },
        { "equal local ids, no oids", withIDs("L", std::nullopt), withIDs("L", std::nullopt), true },
        { "other local ids, no oids", withIDs("L1", std::nullopt), withIDs("L2", std::nullopt), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.isSameDescriptor(&c.b), c.same) << c.name;
        EXPECT_EQ(kevra(c.a)->isSameKevra(kevra(c.b)), c.same) << c.name;
    }
    auto d = withIDs("L", "O");
    EXPECT_FALSE(d.isSameDescriptor(nullptr));
    EXPECT_TRUE(d.isSameDescriptor(&d));

    auto plain = kevra(d);
    auto sub = QVKevraSubclass::make();
    sub->setDescriptor(d);
    EXPECT_FALSE(plain->isSameKevra(sub)) << "a subclass is never the same kevra";
    EXPECT_TRUE(plain->isSameKevra(plain));
    EXPECT_FALSE(plain->isSameKevra(nullptr));
    // Two kevras without descriptors are not the same, although both hold nothing; compare this
    // with a kevra and itself, two lines up.
    EXPECT_FALSE(kevra(std::nullopt)->isSameKevra(kevra(std::nullopt)));
}

TEST(Kevra, PropertiesAreObservableAndSettableByName)
{
    auto k = QVKevra::create();
    EXPECT_EQ(QVKevra::propertyNames(),
        (std::vector<std::string> { "descriptor", "localState", "onlineState", "syncState", "lastSyncResult", "exportState" }));
    std::vector<unsigned> seen;
    auto subscription = k->observe<unsigned>("exportState").subscribe([&](unsigned v) { seen.push_back(v); });
    // The u suffix matters: std::any keeps the exact type, and a plain 2 would store an int
    // instead of the unsigned this property is observed as.
    k->setValueForKey("exportState", std::any(2u));
    k->setValueForKey("exportState", std::any(0u));
    // The leading 0 is the value held at the moment of subscribing; the 2 and the last 0 are the
    // sets.
    EXPECT_EQ(seen, (std::vector<unsigned> { 0, 2, 0 }));
    subscription.dispose();

    int descriptorChanges = 0;
    auto watch = k->changesOf("descriptor").subscribe([&](auto) { ++descriptorChanges; });
    // The optional is spelled out so that the std::any holds the property's own type and not a
    // bare descriptor. The count of 1 shows that changesOf, unlike observe, does not report the
    // value already held.
    k->setValueForKey("descriptor", std::any(std::optional<QVKevraDescriptor>(descriptor({ { "localID", "L" } }))));
    EXPECT_EQ(descriptorChanges, 1);
    watch.dispose();
    EXPECT_EQ(std::any_cast<std::optional<QVKevraDescriptor>>(k->valueForKey("descriptor"))->localID(), "L");

    k->setLocalState(1);
    k->setOnlineState(kQVKevraOnlineStateConflict);
    k->setSyncState(2);
    k->setLastSyncResult(3);
    for (const auto& [name, value] : std::vector<std::pair<std::string, unsigned>> { { "localState", 1 }, { "onlineState", 4 }, { "syncState", 2 },
             { "lastSyncResult", 3 }, { "exportState", 0 } })
        EXPECT_EQ(std::any_cast<unsigned>(k->valueForKey(name)), value) << name;

    // Equality covers the states, while sameness looks at the descriptor's ids, so changing the
    // sync state below ends the first and not the second.
    auto copy = k->copy();
    EXPECT_TRUE(copy->isEqual(*k));
    EXPECT_TRUE(copy->isSameKevra(k));
    copy->setSyncState(0);
    EXPECT_FALSE(copy->isEqual(*k)) << "the same kevra, no longer an equal one";
    EXPECT_TRUE(copy->isSameKevra(k));
    // Still "sync:2", because the 0 was set on the copy and not on this kevra.
    EXPECT_NE(k->description().find("online:4 local:1 sync:2 last:3 exp:0 -- L"), std::string::npos) << k->description();
}

// A kevra is observed long after it was made and set, and by name only: whenever the first
// observer comes, it gets the current value, then every value set, and the descriptor's
// observers already read the new descriptor through the kevra.
TEST(Kevra, AnObserverComingAfterTheSetsGetsTheCurrentValueThenEverySet)
{
    for (const auto& name : QVKevra::propertyNames()) {
        // The descriptor is not an unsigned, so it is checked separately after the loop.
        if (name == "descriptor")
            continue;
        auto k = QVKevra::create();
        // Set before copying, so the 2 that the observer sees first proves that the copy took over
        // the value.
        k->setValueForKey(name, std::any(2u));
        auto copy = k->copy();
        std::vector<unsigned> seen;
        auto subscription = copy->observe<unsigned>(name).subscribe([&](unsigned v) { seen.push_back(v); });
        copy->setValueForKey(name, std::any(3u));
        // Setting an equal value again is still reported, hence 2, 3, 3; observers must expect
        // repeats.
        copy->setValueForKey(name, std::any(3u));
        EXPECT_EQ(seen, (std::vector<unsigned> { 2, 3, 3 })) << name;
        EXPECT_EQ(std::any_cast<unsigned>(copy->valueForKey(name)), 3u) << name;
        EXPECT_EQ(std::any_cast<unsigned>(k->valueForKey(name)), 2u) << name << ": the copy is another kevra";
        subscription.dispose();
    }

    auto k = kevra(descriptor({ { "localID", "L1" } }));
    std::vector<std::string> seen;
    // Records the delivered descriptor next to the one read from the kevra during the call.
    // "L2/L2" shows that the kevra is updated before its observers run; the other order would give
    // "L2/L1".
    auto subscription = k->observe<std::optional<QVKevraDescriptor>>("descriptor").subscribe([&](const std::optional<QVKevraDescriptor>& d) {
        auto shared = k->sharedDescriptor();
        seen.push_back(d->localID().value_or("") + "/" + (shared ? shared->localID().value_or("") : "none"));
    });
    k->setDescriptor(descriptor({ { "localID", "L2" } }));
    EXPECT_EQ(seen, (std::vector<std::string> { "L1/L1", "L2/L2" }));
    // Compares what sharedDescriptor returns for both, so a copy does not get a separate
    // descriptor of its own.
    EXPECT_EQ(k->copy()->sharedDescriptor(), k->sharedDescriptor()) << "a copy shares the descriptor";
    EXPECT_EQ(k->descriptor()->localID(), "L2");
    subscription.dispose();
}

} // namespace
