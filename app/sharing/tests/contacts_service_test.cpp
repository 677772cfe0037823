/*
 * Drives the contacts client over HTTP against a local double with two routes, one for the contact
 * list and one for a contact's capabilities. The tests check the query a filter produces, how the
 * list is read when its message or data varies, and which error domain and code each capabilities
 * failure becomes. List answers come from a fixture string, capabilities answers from the prefix
 * of the address asked about.
 */
#include <app/sharing/contacts_service.h>

#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>

#include <gtest/gtest.h>

namespace {

// GET "/contacts/" answers what `contacts` holds; the capabilities route answers by the
// address: "nobody@…" 404, "bad@…" 400, "down@…" 500, "half@…" a flag short, else both flags.
class ContactsServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The contacts handler reads the fixture's string at each request, so a test can change
        // the answer after the service has started.
        startService({ {
            { "GET", "/contacts/", [this](const httplib::Request&, httplib::Response& res) { res.set_content(contacts, "application/json"); } },
            { "GET", "/api/v1/kevrauser-can-collaborate/",
                [](const httplib::Request& req, httplib::Response& res) {
                    auto email = req.get_param_value("email");
                    if (email.rfind("nobody@", 0) == 0)
                        res.status = 404;
                    else if (email.rfind("bad@", 0) == 0)
                        res.status = 400;
                    else if (email.rfind("down@", 0) == 0)
                        res.status = 500;
                    else if (email.rfind("half@", 0) == 0)
                        res.set_content(R"({"core_collaborate":true})", "application/json");
                    else
                        res.set_content(R"({"core_collaborate":true,"brio_collaborate":false})", "application/json");
                } },
        } });
        // Both host arguments name the same double, so it receives the list and the capabilities
        // requests alike.
        client = QVContactsService::create(session, *host, *host);
    }

    std::string contacts = R"({"message":"ok","data":[{"id":7,"email":"ada@example.com","name":"Ada"}]})";
    std::shared_ptr<QVContactsService> client;
};

TEST_F(ContactsServiceTest, OnlyTheBrioFilterSendsItsTwoParameters)
{
    // The value 3 shows the filter is compared whole and not as bits: it contains bit 2 but must
    // send an empty query.
    for (unsigned filter : { 0u, 1u, 2u, 3u }) {
        auto got = receive(client->getContactsWithFilter(filter));
        ASSERT_EQ(got.values.size(), 1u) << filter << (got.error ? got.error->description() : "");
        auto request = service->requests().back();
        // Compared as text, so the order of the two parameters counts too.
        EXPECT_EQ(request.query, filter == 2 ? "brioonly=1&orgmembers=1" : "") << filter;
    }
}

// An answer without "data" gives one empty list rather than an error, and a message of "error"
// doesn't discard the contact beside it.
TEST_F(ContactsServiceTest, ContactsCountWhateverTheMessageAndNoneWithoutData)
{
    const std::pair<std::string, std::size_t> cases[] = {
        { R"({"message":"ok"})", 0 },
        { R"({"message":"error","data":[{"id":7,"email":"ada@example.com","name":"Ada"}]})", 1 },
    };
    for (const auto& [answer, count] : cases) {
        contacts = answer;
        auto got = receive(client->getAllContacts());
        ASSERT_EQ(got.values.size(), 1u) << answer << (got.error ? got.error->description() : "");
        EXPECT_EQ(got.values[0].size(), count) << answer;
    }
}

TEST_F(ContactsServiceTest, CapabilitiesFailuresTellNoUserFromARefusal)
{
    // The two flags differ in this answer, so a client that swapped them would fail here.
    auto fine = receive(client->getCapabilitiesForContactWithEmail("ada@example.com"));
    ASSERT_EQ(fine.values.size(), 1u) << (fine.error ? fine.error->description() : "");
    EXPECT_TRUE(fine.values[0].canCollaborateInCore());
    EXPECT_FALSE(fine.values[0].canCollaborateInBrio());

    struct Case {
        const char* email;
        const char* domain;
        long code;
    };
    // 404 and 400 become the contacts domain's own codes. The "half" answer is a 200 that lacks
    // brio_collaborate, and it fails in the general service domain with -1.
    const Case cases[] = {
        { "nobody@example.com", kQVContactsServiceErrorDomain, QVContactsServiceErrorNoSuchUser },
        { "bad@example.com", kQVContactsServiceErrorDomain, QVContactsServiceErrorRejected },
        { "half@example.com", kQVServiceErrorDomain, -1 },
    };
    for (const auto& c : cases) {
        auto got = receive(client->getCapabilitiesForContactWithEmail(c.email));
        ASSERT_TRUE(got.error) << c.email;
        EXPECT_TRUE(got.error->matches(c.domain, c.code)) << c.email << ": " << got.error->description();
    }
    auto half = receive(client->getCapabilitiesForContactWithEmail("half@example.com"));
    EXPECT_TRUE(half.error && half.error->value(kQVServiceErrorUserInfoResponseKey)) << "the answer travels with the error";
    auto down = receive(client->getCapabilitiesForContactWithEmail("down@example.com"));
    ASSERT_TRUE(down.error);
    // A 500 says nothing about the user, so it stays in the general service domain instead of
    // becoming one of the contacts codes.
    EXPECT_EQ(down.error->domain(), kQVServiceErrorDomain);
}

} // namespace
