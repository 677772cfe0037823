/*
 * Checks how a link model is built from the service's JSON, what makes that fail, and when two
 * links count as equal. The tests start from one complete JSON object and vary it, so a rejected
 * case differs from an accepted one in a single entry. Creation times are read and written as
 * Berlin time, whatever zone the process runs in.
 */
#include <app/sharing/kevra_link.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <ctime>

namespace {

Json::Value link(const std::string& id = "l1", const std::string& name = "Ann")
{
    Json::Value json;
    json["link_id"] = id;
    json["kevra_oid"] = "k1";
    json["owner_oid"] = "u7";
    json["name"] = name;
    json["created_at"] = "2024-03-05 10:20:30";
    json["revoked"] = false;
    json["visible_on_analytics"] = true;
    // Indexing the absent permissions entry turns it into an object, so no separate step creates
    // it.
    json["permissions"]["view"] = true;
    json["viewer_identification"] = false;
    return json;
}

TEST(KevraLinkTest, ReadsEveryFieldAndTheCreationTimeInTheServicesZone)
{
    // The machine's own zone must not matter.
    const char* zone = std::getenv("TZ");
    // Copied into a string before setenv runs, because the pointer from getenv may not stay valid
    // once the variable changes.
    const std::string previousZone = zone ? zone : ":/etc/localtime"; // the zone without TZ
    // A zone far from Berlin exposes any use of local time: 10:20:30 in Los Angeles would be
    // 18:20:30 UTC, giving 1709662830, nine hours more than the expected value.
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    auto read = QVKevraLink::modelFromJSONDictionary(link());
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->linkID().stringValue(), "l1");
    EXPECT_EQ(read->kevraOID().stringValue(), "k1");
    EXPECT_EQ(read->ownerOID().stringValue(), "u7");
    EXPECT_EQ(read->inviteeName(), "Ann");
    EXPECT_EQ(read->createDate().timeIntervalSince1970(), 1709630430.0) << "10:20:30 Berlin winter time is 09:20:30 UTC";
    EXPECT_FALSE(read->isRevoked());
    EXPECT_TRUE(read->isVisibleOnAnalytics());
    EXPECT_TRUE(read->permissions().canView());
    EXPECT_FALSE(read->viewerIdentificationNeeded());
    // Writing runs while the foreign zone is still set, so the way back to text is tested for the
    // same independence as reading.
    auto written = read->JSONDictionary();
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["created_at"].asString(), "2024-03-05 10:20:30");
    setenv("TZ", previousZone.c_str(), 1);
    tzset();
}

TEST(KevraLinkTest, ALinkMissingAnythingOrWithAnotherDateFormIsRejected)
{
    // Extra permission keys are tolerated, but a missing entry, a null or a value of the wrong
    // type is not: the number 12 is not converted to an id string.
    struct Case {
        const char* what;
        std::function<void(Json::Value&)> change;
        bool accepted;
    } cases[] = {
        { "as sent", [](Json::Value&) {}, true },
        { "other permission keys too", [](Json::Value& j) { j["permissions"]["edit"] = true; }, true },
        { "a date in another form", [](Json::Value& j) { j["created_at"] = "2024-03-05T10:20:30Z"; }, false },
        { "no viewer identification", [](Json::Value& j) { j.removeMember("viewer_identification"); }, false },
        { "a null name", [](Json::Value& j) { j["name"] = Json::Value(Json::nullValue); }, false },
        { "permissions without view", [](Json::Value& j) { j["permissions"].removeMember("view"); }, false },
        { "a numeric id", [](Json::Value& j) { j["link_id"] = 12; }, false },
    };
    for (const auto& c : cases) {
        // A fresh object for each case keeps one change from leaking into the next.
        auto json = link();
        c.change(json);
        EXPECT_EQ(QVKevraLink::modelFromJSONDictionary(json).hasValue(), c.accepted) << c.what;
    }
}

TEST(KevraLinkTest, LinksAreTheSameLinkByTheirIds)
{
    // The first two share an id but not a name, and the first and third share a name but not an
    // id, so the checks show that the name plays no part. Equal links must also hash alike, or
    // hashed containers would treat them as different.
    auto a = *QVKevraLink::modelFromJSONDictionary(link("l1", "Ann"));
    auto b = *QVKevraLink::modelFromJSONDictionary(link("l1", "Bob"));
    auto c = *QVKevraLink::modelFromJSONDictionary(link("l2", "Ann"));
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c));
}

} // namespace
