/*
 * Checks how folder models read the service's JSON, write it back, sort by name and travel through
 * cache text. The helpers build JSON as text and parse it before handing it to a model, so a case
 * can use any form the service might send. Cases sit in tables, and the failing input is streamed
 * into the message. No state is shared between tests.
 */
#include <app/library/folder.h>

#include <app/foundation/values/json_writer.h>

#include <gtest/gtest.h>

namespace {

Json::Value parse(const std::string& text)
{
    auto json = qv_JSONObjectWithData(text);
    EXPECT_TRUE(json) << text;
    return json ? *json : Json::Value();
}

Expected<QVRemoteFolder> folderFrom(const std::string& extra)
{
    // `extra` lands just before the closing brace, so a non-empty value must start with its own
    // comma.
    return QVRemoteFolder::modelFromJSONDictionary(parse(R"({"uuid":"u1","name":"N","creator":7,"deleted":0,"created":1700000000)" + extra + "}"));
}

QVFolder named(const std::string& name)
{
    // The name is pasted into the JSON unescaped, so it must hold no quotes or backslashes. "a"
    // gives uuid "u-a", so two calls with one name give equal folders, which the cache round trip
    // relies on.
    auto remote = QVRemoteFolder::modelFromJSONDictionary(
        parse(R"({"uuid":"u-)" + name + R"(","name":")" + name + R"(","creator":1,"deleted":false,"created":1})"));
    EXPECT_TRUE(remote);
    return QVFolder::folderWithRemoteFolder(*remote, {});
}

TEST(RemoteFolder, ReadsTheServicesForms)
{
    struct Case {
        const char* extra;
        std::optional<std::int64_t> team;
        bool shared;
    } cases[] = {
        { "", std::nullopt, false },
        { R"(,"mlgroupid":0,"is_shared":null)", std::nullopt, false },
        { R"(,"mlgroupid":null)", std::nullopt, false },
        { R"(,"mlgroupid":"42","is_shared":1)", 42, true },
        { R"(,"mlgroupid":17,"is_shared":true)", 17, true },
    };
    for (const auto& c : cases) {
        auto folder = folderFrom(c.extra);
        ASSERT_TRUE(folder) << c.extra;
        EXPECT_EQ(folder->teamID(), c.team) << c.extra;
        EXPECT_EQ(folder->isShared(), c.shared) << c.extra;
        auto written = folder->JSONDictionary();
        ASSERT_TRUE(written);
        // A team that is absent, null or 0 reads as no team. On a non-const value `[]` adds a null
        // member for an absent key, so this check accepts either written form.
        if (c.team)
            EXPECT_EQ((*written)["mlgroupid"], Json::Value(Json::Int64(*c.team))) << c.extra;
        else
            EXPECT_TRUE((*written)["mlgroupid"].isNull()) << c.extra;
        auto again = QVRemoteFolder::modelFromJSONDictionary(*written);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *folder);
    }
}

TEST(RemoteFolder, CreatedIsTheWholeSecond)
{
    // The fraction is cut, not rounded: 1700000000.9 becomes 1700000000. The quoted case shows
    // that a number inside a string is read too.
    for (const char* created : { "1700000000.9", "\"1700000000\"" }) {
        auto folder = QVRemoteFolder::modelFromJSONDictionary(parse(std::string(R"({"uuid":"u","name":"N","creator":7,"deleted":1,"created":)") + created + "}"));
        ASSERT_TRUE(folder) << created;
        EXPECT_EQ(folder->createDate()->timeIntervalSince1970(), 1700000000.0);
        EXPECT_TRUE(folder->isDeleted());
        EXPECT_EQ((*folder->JSONDictionary())["created"], Json::Value(Json::Int64(1700000000)));
    }
}

TEST(RemoteFolder, RefusesMissingOrWrongFields)
{
    for (const char* json : { R"({"uuid":"u","name":"N","creator":7,"deleted":null,"created":1})", R"({"uuid":"u","creator":7,"deleted":0,"created":1})",
             R"({"name":"N","creator":7,"deleted":0,"created":1})", R"({"uuid":"u","name":"N","creator":7,"deleted":0,"created":1,"mlgroupid":[]})" }) {
        auto folder = QVRemoteFolder::modelFromJSONDictionary(parse(json));
        EXPECT_FALSE(folder) << json;
    }
    auto list = QVRemoteFolderListResult::modelFromJSONDictionary(parse(R"({"objects":[]})"));
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().matches(QVValidatorErrorDomain, -1));
}

TEST(Folders, SortByNameIgnoringCaseThenByCase)
{
    // "alpha" comes before "Alpha" in the input, so a sort that ignored case and merely kept ties
    // in order would fail here.
    auto sorted = qv_sortedByFolderName({ named("beta"), named("alpha"), named("Alpha") });
    std::vector<std::string> names;
    for (const auto& f : sorted)
        names.push_back(*f.remoteFolder()->name());
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "alpha", "beta" }));
}

TEST(Folders, CacheTextIsValidOnlyAsAWhole)
{
    EXPECT_EQ(QVFolderCacheText({}).value(), "[]");
    auto text = QVFolderCacheText({ named("a"), named("b") });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    auto back = QVFoldersFromCacheText(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<QVFolder> { named("a"), named("b") }));
    // One bad entry fails the whole read instead of giving a shorter list; the long case lacks
    // only the folder's uuid.
    for (const char* broken : { "", "{}", "[1]", R"([{"remote_folder":{"name":"x","creator":1,"deleted":0,"created":1},"kevras":[]}])", "[{}]" })
        EXPECT_FALSE(QVFoldersFromCacheText(broken)) << broken;
}

} // namespace
