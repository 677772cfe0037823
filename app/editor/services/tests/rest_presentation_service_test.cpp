#include "support/services_fixture.h"

#include <app/editor/services/rest_presentation_service.h>

#include <app/foundation/values/url_helpers.h>
#include <app/library/descriptor_utils.h>

#include <json/reader.h>

namespace {

using namespace services_test;

Json::Value parse(const std::string& text)
{
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(text, json)) << text;
    return json;
}

class PresentationServiceTest : public ServicesTest {
protected:
    std::shared_ptr<QVRESTPresentationService> service = QVRESTPresentationService::initWithKevraManager(kevraManager, guests);

    Json::Value answerOf(unsigned method, const std::string& path, std::optional<std::string> body = std::nullopt)
    {
        auto outcome = call(*service, method, path, std::move(body));
        EXPECT_TRUE(outcome.response) << path << ": " << (outcome.error ? outcome.error->description() : "");
        if (!outcome.response)
            return {};
        EXPECT_EQ(outcome.response->headers(), (QVRESTStringDictionary { { "Content-Type", "application/json" } }));
        return parse(outcome.response->data());
    }
};

TEST_F(PresentationServiceTest, StorageTokensPointBackAtTheStorageService)
{
    for (const auto* version : { "v2", "v3" }) {
        auto read = answerOf(QVRequestMethodGET, std::string("api/") + version + "/presentation/token/storage/K7Q2/read/");
        EXPECT_EQ(read["url"].asString(), "//storage_service/presentation/K7Q2/");
        EXPECT_EQ(read["method"].asString(), "GET");
        EXPECT_EQ(read["header"].asString(), "this must be nonempty");
        EXPECT_EQ(read["name"].asString(), "readpresentationtoken");
        EXPECT_EQ(read["status_code"].asInt(), 0);
    }
    auto write = answerOf(QVRequestMethodGET, "api/v3/presentation/token/storage/K7Q2/write/");
    EXPECT_EQ(write["method"].asString(), "POST");
    EXPECT_EQ(write["name"].asString(), "writepresentationtoken");

    auto all = answerOf(QVRequestMethodGET, "api/v2/presentation/token/storage/K7Q2/all/");
    ASSERT_TRUE(all.isArray());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["method"].asString(), "POST");
    EXPECT_EQ(all[0]["name"].asString(), "writepresentationtoken");
    EXPECT_EQ(all[1]["method"].asString(), "GET");
    EXPECT_EQ(all[1]["name"].asString(), "readpresentationtoken");

    auto preview = answerOf(QVRequestMethodGET, "api/v3/presentation/token/storage/K7Q2/write/preview/");
    EXPECT_EQ(preview["url"].asString(), "//storage_service/presentation/K7Q2/preview/");
    EXPECT_EQ(preview["method"].asString(), "POST");
    EXPECT_FALSE(preview.isMember("name"));

    auto v2Preview = call(*service, QVRequestMethodGET, "api/v2/presentation/token/storage/K7Q2/write/preview/");
    ASSERT_TRUE(v2Preview.error) << "only v3 has the preview token";
    EXPECT_EQ(v2Preview.error->code(), -1);
    auto posted = call(*service, QVRequestMethodPOST, "api/v3/presentation/token/storage/K7Q2/read/");
    ASSERT_TRUE(posted.error);
    EXPECT_EQ(posted.error->code(), -5);
    EXPECT_EQ(innermost(*posted.error).code(), -2);
}

TEST_F(PresentationServiceTest, MetadataComesFromTheGuestCopyTheCachedServerViewOrTheDescriptor)
{
    store("LOCAL", std::nullopt, { .title = "Never synced", .canEdit = true, .canDelete = false });
    auto local = answerOf(QVRequestMethodGET, "api/v2/presentation/LOCAL/");
    EXPECT_EQ(local["id"].asString(), "____________");
    EXPECT_EQ(local["title"].asString(), "Never synced");
    EXPECT_EQ(local["edit"], Json::Value("1"));
    EXPECT_EQ(local["delete"], Json::Value("0"));
    EXPECT_TRUE(local["user_permissions"]["can_edit"].asBool());

    store("SHARED", std::nullopt, { .title = "Mine" });
    guests->guests["SHARED"] = makeKevra("SHARED", { .title = "Followed", .canEdit = false, .canDelete = true });
    auto guest = answerOf(QVRequestMethodGET, "api/v3/presentation/SHARED/");
    EXPECT_EQ(guest["title"].asString(), "Followed");
    EXPECT_EQ(guest["edit"], Json::Value("0"));
    EXPECT_EQ(guest["delete"], Json::Value("1"));

    store("SYNCED", std::nullopt, { .title = "Local title", .oid = "srv1" });
    // The server's view of it, as the list fetch caches it.
    auto server = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(
        *makeKevra("SYNCED", { .title = "Server title", .oid = "srv1", .canDelete = true })->descriptor());
    ASSERT_TRUE(server);
    kevraManager->metas.emplace("srv1", *server);
    auto synced = answerOf(QVRequestMethodGET, "api/v2/presentation/SYNCED/");
    EXPECT_EQ(synced["id"].asString(), "srv1");
    EXPECT_EQ(synced["title"].asString(), "Server title");
    EXPECT_EQ(synced["delete"], Json::Value("1"));

    store("GONE", std::nullopt, { .oid = "srv-missing" });
    auto missing = call(*service, QVRequestMethodGET, "api/v2/presentation/GONE/");
    ASSERT_TRUE(missing.error) << "a synced kevra the server view lacks";
    EXPECT_EQ(missing.error->code(), -5);

    auto unknown = call(*service, QVRequestMethodGET, "api/v2/presentation/NOPE/");
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(innermost(*unknown.error).code(), -4);
    EXPECT_EQ(*innermost(*unknown.error).stringValue("hint"), "NOPE");

    auto deleted = call(*service, QVRequestMethodDELETE, "api/v2/presentation/LOCAL/");
    ASSERT_TRUE(deleted.error);
    EXPECT_EQ(deleted.error->code(), -2) << "the route tests its method itself";
    EXPECT_EQ(*deleted.error->integerValue("method"), QVRequestMethodDELETE);
}

TEST_F(PresentationServiceTest, APutOfTheTitleRenamesAndAnythingElseFailsTheRequest)
{
    store("AB12", std::nullopt);
    guests->guests["GUEST"] = makeKevra("GUEST");
    auto renamed = call(*service, QVRequestMethodPUT, "api/v3/presentation/AB12/", R"({ "title" : "New" })");
    ASSERT_TRUE(renamed.response);
    EXPECT_EQ(renamed.response->data(), R"({"title":"New"})");
    EXPECT_EQ(kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "AB12", "New" } }));

    const std::pair<const char*, std::string> refused[] = {
        { "AB12", "not json" },
        { "AB12", R"(["title"])" },
        { "AB12", R"({"title":"New","description":"x"})" },
        { "AB12", R"({"name":"New"})" },
        { "AB12", R"({"title":""})" },
        { "AB12", R"({"title":7})" },
        { "GUEST", R"({"title":"New"})" },
        { "NOPE", R"({"title":"New"})" },
    };
    for (const auto& [id, body] : refused) {
        SCOPED_TRACE(body + " to " + id);
        auto outcome = call(*service, QVRequestMethodPUT, std::string("api/v3/presentation/") + id + "/", body);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->code() == -5 || outcome.error->code() == -4) << outcome.error->code();
    }
    EXPECT_EQ(kevraManager->renames.size(), 1u);
}

TEST_F(PresentationServiceTest, TheEditFormRenamesByStorageID)
{
    store("AB12", std::nullopt);
    guests->guests["GUEST"] = makeKevra("GUEST");
    struct Case {
        const char* body;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        { "field=title&id=AB12&value=New%20name", "New name" },
        { "field=title&id=AB12&value=a+b", "a+b" },
        { "value=x%3Dy=z&field=title&id=AB12", "x=y=z" },
        { "field=description&id=AB12&value=x", std::nullopt },
        { "field=title&value=x", std::nullopt },
        { "field=title&id=&value=x", std::nullopt },
        { "field=title&id=AB12", std::nullopt },
        { "field=title&id=AB12&value=", std::nullopt },
        { "field=title&id=AB12&value=%ZZ", std::nullopt },
        { "field=title&id=GUEST&value=x", std::nullopt },
        { "field=title&id=NOPE&value=x", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        kevraManager->renames.clear();
        auto outcome = call(*service, QVRequestMethodPOST, "api/presentations/edit/", std::string(c.body));
        if (c.title) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->data(), "OK");
            EXPECT_FALSE(outcome.response->headers());
            EXPECT_EQ(kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "AB12", *c.title } }));
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(kevraManager->renames.empty());
        }
    }
    auto got = call(*service, QVRequestMethodGET, "api/presentations/edit/");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(innermost(*got.error).code(), -2);
}

// The form parser the edit route reads its body with: a value keeps what follows its first
// "=", so Base64 padding survives.
TEST(FormBody, ParsesAsTheEditorSendsIt)
{
    using Map = std::map<std::string, std::string>;
    const std::pair<const char*, Map> cases[] = {
        { "", {} },
        { "a=1&b", { { "a", "1" } } },
        { "a=1=2", { { "a", "1=2" } } },
        { "a=%ZZ&b=2", {} },
        { "a=x+y", { { "a", "x+y" } } },
        { "a=1&&a=2", { { "a", "2" } } },
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(qv_parameterDictionaryFromQuery(std::string_view(body), QVPlusSign::Literal), expected) << body;
}

} // namespace
