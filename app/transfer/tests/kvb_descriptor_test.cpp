/*
 * Checks how the descriptor inside a kvb bundle is read from JSON, written back, and converted to
 * and from the library's QVKevraDescriptor. The tests pass literal JSON through parse() and
 * read(), which gives a descriptor or an error, and then look at the typed fields or at the JSON
 * written again. The conversions go through QVKvbUtils: export carries the library's values over,
 * while import makes a local kevra with a new storage id, new dates and version 1.
 */
#include <app/library/descriptor_utils.h>
#include <app/transfer/kvb_descriptor.h>
#include <app/transfer/kvb_utils.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <sstream>

using platform::foundation::Date;
using platform::foundation::URL;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    // A literal that does not parse fails the test here with the parser's message, so a typing
    // mistake is not taken for a refused descriptor.
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

Expected<QVKvbDescriptor> read(const std::string& text)
{
    return QVKvbDescriptor::modelFromJSONDictionary(parse(text));
}

TEST(KvbDescriptor, OnlyTheRequiredKeysGiveEmptyFieldsAndZeroValues)
{
    auto d = read(R"({"lid":"L","owner":"5"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->localID(), "L");
    EXPECT_EQ(d->ownerUserID(), 5);
    // One field that holds a value makes the whole expression true. Absent texts must read as none
    // here, not as empty strings.
    EXPECT_FALSE(d->oid() || d->title() || d->description() || d->createDate() || d->checksum() || d->thumbnailURL());
    EXPECT_EQ(d->privacy(), QVKvbPrivacyReusable);
    EXPECT_EQ(d->currentVersion(), 0);
    EXPECT_FALSE(d->isOnlineOnly());
}

// One text that must be refused. The name becomes part of the test's name, where gtest accepts
// letters, digits and underscores, and it has to be unique in the suite.
struct RefusedCase {
    const char* name;
    const char* json;
};

class KvbDescriptorRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(KvbDescriptorRefusedTest, IsAMissingKeyError)
{
    auto d = read(GetParam().json);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().matches(QVValidatorErrorDomain, -1));
}

// A null lid counts as missing, just like an absent one. A null owner is not in this list because
// it is accepted and read as 0.
INSTANTIATE_TEST_SUITE_P(KvbDescriptor, KvbDescriptorRefusedTest,
    ::testing::Values(RefusedCase { "no_lid", R"({"owner":"5"})" }, RefusedCase { "null_lid", R"({"lid":null,"owner":"5"})" },
        RefusedCase { "no_owner", R"({"lid":"L"})" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(KvbDescriptor, ValuesReadAndWriteInTheBundleForm)
{
    // The owner comes as text or as a number, one time has a fraction and the other is text, and
    // one key is foreign to the model.
    auto fromText = read(R"({"lid":"L","owner":"42","created":1500000000.9,"lastModified":"1600000000","privacy":"public",
        "onlineOnly":true,"currentVersion":3,"previewUrl":"https://x.test/p.png","unknown":1})");
    auto fromNumber = read(R"({"lid":"L","owner":42})");
    auto nullOwner = read(R"({"lid":"L","owner":null})");
    ASSERT_TRUE(fromText && fromNumber && nullOwner);
    EXPECT_EQ(fromText->ownerUserID(), 42);
    EXPECT_EQ(fromNumber->ownerUserID(), 42);
    EXPECT_EQ(nullOwner->ownerUserID(), 0);
    // The fraction is cut off, not rounded: 1500000000.9 becomes 1500000000, where rounding would
    // give 1500000001.
    EXPECT_EQ(fromText->createDate()->timeIntervalSince1970(), 1500000000.0);
    EXPECT_EQ(fromText->lastModifyDate()->timeIntervalSince1970(), 1600000000.0);
    EXPECT_EQ(fromText->privacy(), QVKvbPrivacyPublic);
    EXPECT_TRUE(fromText->isOnlineOnly());
    // A date that cannot be read gives the epoch; it neither refuses the descriptor nor leaves the
    // date empty.
    EXPECT_EQ(read(R"({"lid":"L","owner":1,"created":"soon"})")->createDate()->timeIntervalSince1970(), 0.0);

    auto json = fromText->JSONDictionary();
    ASSERT_TRUE(json);
    // Writing uses one form whatever was read: the owner becomes text even if it came as a number,
    // and the creation time a whole number.
    EXPECT_EQ((*json)["owner"], Json::Value("42"));
    EXPECT_EQ((*json)["created"], Json::Value(Json::Int64(1500000000)));
    EXPECT_EQ((*json)["privacy"], Json::Value("public"));
    EXPECT_EQ((*json)["onlineOnly"], Json::Value(true));
    EXPECT_EQ((*json)["currentVersion"], Json::Value(3));
    EXPECT_EQ((*json)["previewUrl"], Json::Value("https://x.test/p.png"));
    EXPECT_FALSE(json->isMember("unknown"));
    // What was written reads back as an equal descriptor, so the dropped foreign key takes nothing
    // with it that the model holds.
    EXPECT_EQ(*QVKvbDescriptor::modelFromJSONDictionary(*json), *fromText);
}

TEST(KvbDescriptor, PrivacyWordsStayTheSameAcrossTheLibraryConversion)
{
    const std::pair<QVKevraPrivacy, const char*> table[] = {
        { QVKevraPrivacyPublic, "public" }, { QVKevraPrivacyReusable, "reusable" }, { QVKevraPrivacyHidden, "hidden" },
        { QVKevraPrivacyPrivate, "private" }, { QVKevraPrivacyLocal, "local" },
    };
    for (const auto& [privacy, word] : table) {
        auto library = QVKevraDescriptor::modelWithDictionary({ { "localID", "L" }, { "ownerUserID", 1 }, { "currentVersion", 1 },
            { "xmlSchemaVersion", "0" }, { "privacy", static_cast<std::int64_t>(privacy) } });
        ASSERT_TRUE(library);
        // A privacy goes from the library's value to the kvb value to its word, and the word is
        // then read back, so a slip in either direction shows up.
        auto kvb = QVKvbUtils::kvbDescriptorFromKevraDescriptor(*library);
        ASSERT_TRUE(kvb);
        EXPECT_EQ((*kvb->JSONDictionary())["privacy"], Json::Value(word)) << word;
        EXPECT_EQ(QVKvbPrivacyFromWord(word), kvb->privacy());
    }
    // Writing is strict and reading lenient: the value 5 has no word and gives none, while an
    // unknown word in a bundle falls back to 0, the value written as reusable.
    EXPECT_EQ(QVKvbPrivacyWord(0), "reusable");
    EXPECT_EQ(QVKvbPrivacyWord(5), std::nullopt);
    EXPECT_EQ(read(R"({"lid":"L","owner":1,"privacy":"secret"})")->privacy(), 0u) << "an unknown word does not refuse the bundle";
}

TEST(KvbDescriptor, ExportTakesTheLibraryFieldsWithEmptyTexts)
{
    auto library = QVKevraDescriptor::modelWithDictionary({ { "localID", "L" }, { "ownerUserID", 9 }, { "currentVersion", 4 },
        { "xmlSchemaVersion", "0" }, { "createDate", Date::fromTimeIntervalSince1970(100) }, { "lastModifyDate", Date::fromTimeIntervalSince1970(200) },
        { "checksum", "c" } });
    ASSERT_TRUE(library);
    auto kvb = QVKvbUtils::kvbDescriptorFromKevraDescriptor(*library);
    ASSERT_TRUE(kvb);
    EXPECT_EQ(kvb->localID(), "L");
    // A missing oid stays none, but the title, description and first name, also missing in the
    // library, come out as empty strings and are written as such.
    EXPECT_EQ(kvb->oid(), std::nullopt);
    EXPECT_EQ(kvb->title(), "");
    EXPECT_EQ(kvb->description(), "");
    EXPECT_EQ(kvb->ownerFirstName(), "");
    EXPECT_EQ(kvb->checksum(), "c");
    EXPECT_EQ(kvb->currentVersion(), 4);
    EXPECT_EQ(kvb->createDate()->timeIntervalSince1970(), 100.0);
    EXPECT_EQ(kvb->lastModifyDate()->timeIntervalSince1970(), 200.0);
    EXPECT_TRUE(kvb->isOnlineOnly()) << "no storage id";
    auto json = *kvb->JSONDictionary();
    EXPECT_EQ(json["title"], Json::Value(""));
    // Both forms of a missing oid are accepted. With jsoncpp, indexing a non-const value adds an
    // absent key as null, so isMember is asked first.
    EXPECT_TRUE(!json.isMember("oid") || json["oid"].isNull());
}

TEST(KvbDescriptor, ImportMakesANewLocalKevra)
{
    auto kvb = read(R"({"lid":"L","oid":"O","owner":"42","title":"T","hash":"h","uploadedHash":"u","privacy":"public",
        "currentVersion":7,"created":5,"lastModified":6,"previewUrl":"https://x.test/p.png","ownerFirstName":"A"})");
    ASSERT_TRUE(kvb);
    // The same bundle is converted twice to show what is made anew on each import: both results
    // come from local id L, yet their storage ids must differ.
    auto first = QVKvbUtils::kevraDescriptorFromKvbDescriptor(*kvb);
    auto second = QVKvbUtils::kevraDescriptorFromKvbDescriptor(*kvb);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->localID(), "L");
    EXPECT_EQ(first->oid(), "O");
    EXPECT_EQ(first->title(), "T");
    // The JSON key hash feeds the checksum, and uploadedHash feeds the last synced checksum.
    EXPECT_EQ(first->checksum(), "h");
    EXPECT_EQ(first->lastSyncedChecksum(), "u");
    EXPECT_EQ(first->ownerUserID(), 42);
    EXPECT_EQ(first->ownerFirstName(), "A");
    EXPECT_EQ(first->ownerLastName(), std::nullopt);
    // These values of the bundle do not survive the import: public becomes local, and version 7
    // becomes 1.
    EXPECT_EQ(first->privacy(), QVKevraPrivacyLocal);
    EXPECT_EQ(first->currentVersion(), 1);
    EXPECT_EQ(first->xmlSchemaVersion(), "0");
    EXPECT_TRUE(first->isEditable() && first->isDeletable() && first->isCopiable());
    ASSERT_TRUE(first->createDate() && first->storageID());
    // Both dates are one and the same moment; two separate clock readings could differ.
    EXPECT_EQ(first->createDate(), first->lastModifyDate());
    // The bundle's dates are 5 and 6, so anything above 6 shows that neither was taken over.
    EXPECT_GT(first->createDate()->timeIntervalSince1970(), 6.0);
    EXPECT_NE(first->storageID(), second->storageID());
    // The previewUrl of the bundle is dropped in favour of an address derived from the new storage
    // id.
    EXPECT_EQ(first->thumbnailURL(), QVDescriptorUtils::defaultThumbnailURLForStorageID(*first->storageID()));
}

} // namespace
