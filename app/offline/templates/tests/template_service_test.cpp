/*
 * Checks how template lists are compared and merged, and how the service fetches a bundle over
 * HTTP. For the merger, lists are written as words such as "A2 B1", which list turns into entries
 * and keysAndVersions turns back into text. For the service, a test puts a body on the shelf,
 * fetches, and expects either one bundle or no value and an error of the service's domain.
 */
#include "support/template_fixtures.h"

#include <app/offline/templates/template_service.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>

#include <gtest/gtest.h>

#include <json/writer.h>

#include <sstream>

namespace {

// "A2 B1" → entries of those keys and versions.
std::vector<QVTemplateInfo> list(const std::string& written)
{
    std::vector<QVTemplateInfo> entries;
    std::istringstream words(written);
    // The first character is the key and the rest the version, so keys here are one letter long
    // and a word without a number makes stoll throw. Empty text gives an empty list.
    std::string word;
    while (words >> word)
        entries.push_back(templateEntry(word.substr(0, 1), std::stoll(word.substr(1))));
    return entries;
}

TEST(TemplateListMerger, FindsChangedAndNewRemoteTemplates)
{
    struct Case {
        const char* remote;
        const char* local;
        const char* expected;
    };
    // A remote entry counts when its key is new or its version higher: against "A3", A2 is older
    // and only B1 remains. In "A2 A5 B1" the later A5 doesn't bring A in, so a repeated key goes
    // by its first entry. The result follows the remote order.
    const Case cases[] = {
        { "A2 B1", "A2", "B1" },
        { "A2 B1", "A1", "A2 B1" },
        { "A2 B1", "A3", "B1" },
        { "A2 B1", "", "A2 B1" },
        { "A2 A5 B1", "A3", "B1" },
        { "B1 A2", "C1", "B1 A2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keysAndVersions(QVTemplateListMerger::changedAndNewRemoteTemplates(list(c.remote), list(c.local))), c.expected)
            << c.remote << " against " << c.local;
}

TEST(TemplateListMerger, MergesIntoAnOrderedListInPlace)
{
    struct Case {
        const char* merged;
        const char* ordered;
        const char* expected;
    };
    // Entries keep their place in the ordered list and new ones go to the end, so "B3 A2" into "A1
    // B1" gives "A2 B3". Repeated keys depend on the side: in the ordered list the first copy
    // stays, even before a newer one, while in the merged list the newest version takes the first
    // place, as "C1 D1 C2" gives "C2 D1".
    const Case cases[] = {
        { "A1", "A1 B1", "A1 B1" },
        { "A0", "A1 B1", "A1 B1" },
        { "D1", "A1 B1", "A1 B1 D1" },
        { "B3 A2", "A1 B1", "A2 B3" },
        { "", "A1 B1 A2", "A1 B1" },
        { "C1 D1 C2", "", "C2 D1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keysAndVersions(QVTemplateListMerger::templateListByMergingTemplates(list(c.merged), list(c.ordered))), c.expected)
            << c.merged << " into " << c.ordered;

    // With equal versions the merged entry's other fields win.
    auto renamed = templateJSON("A", 1);
    renamed["name"] = "renamed";
    auto merged = QVTemplateListMerger::templateListByMergingTemplates({ *QVTemplateInfo::modelFromJSONDictionary(renamed) }, list("A1"));
    EXPECT_EQ(merged.at(0).displayName(), "renamed");
}

class TemplateServiceTest : public ServiceStackTest {
protected:
    // The shelf is a member with an initialiser, so it exists before SetUp hands it to the routes.
    // As both share it, a test can set the list after the service has started.
    void SetUp() override { startService({ testing::service::templateRoutes(shelf) }); }
    std::shared_ptr<testing::service::TemplateShelf> shelf = std::make_shared<testing::service::TemplateShelf>();
};

TEST_F(TemplateServiceTest, FetchesTheListFromItsEndpoint)
{
    Json::Value body(Json::objectValue);
    body["templates"].append(templateJSON("A", 2));
    body["templates"].append(templateJSON("C", 1));
    body["categories"].append(parseJSON(R"({"name":"basic","ordering":1})"));
    body["colors"] = Json::Value(Json::arrayValue);
    shelf->setList(Json::writeString(Json::StreamWriterBuilder(), body));

    auto outcome = receive(QVTemplateService(session, *host).fetchTemplateBundle());
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_EQ(keysAndVersions(*outcome.values[0].templates()), "A2 C1");
    EXPECT_EQ(outcome.values[0].categories()->size(), 1u);

    auto requests = service->requests();
    // Exactly one request, so a retry or an extra call would fail the test. The query is compared
    // as text, which fixes the order of its parameters too.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/v4/templates/");
    EXPECT_EQ(requests[0].query, "oldest-generation=der-aduzozur&latest-generation=topic-visual");
}

TEST_F(TemplateServiceTest, OneRefusedEntryFailsTheWholeList)
{
    Json::Value body(Json::objectValue);
    // A is a good entry and comes first, yet it isn't delivered either: the caller gets no partial
    // list.
    body["templates"].append(templateJSON("A", 2));
    auto outside = templateJSON("B", 1);
    outside["xml"] = "../../etc/passwd";
    body["templates"].append(outside);
    shelf->setList(Json::writeString(Json::StreamWriterBuilder(), body));

    auto outcome = receive(QVTemplateService(session, *host).fetchTemplateBundle());
    EXPECT_TRUE(outcome.values.empty()) << "an entry naming a path outside the cache is refused, and the list with it";
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kQVServiceErrorDomain);
}

TEST_F(TemplateServiceTest, AFailingListDeliversNoValueAndTheServiceError)
{
    // The body is well-formed JSON, so the error has to come from the status 500 and not from
    // parsing.
    shelf->setList("{}", 500);
    auto outcome = receive(QVTemplateService(session, *host).fetchTemplateBundle());
    EXPECT_TRUE(outcome.values.empty());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kQVServiceErrorDomain);
}

} // namespace
