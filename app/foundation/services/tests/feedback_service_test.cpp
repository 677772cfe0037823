#include <testing/foundation/service_fixture.h>

#include <app/foundation/services/feedback_service.h>

#include <testing/foundation/test_login_manager.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>

#include <mutex>

using testing::service::CannedAnswer;
using testing::support::runMainUntil;
namespace pf = platform::foundation;

namespace {

class FeedbackServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<testing::service::FeedbackDesk>();
        startService({ testing::service::feedbackRoutes(desk) });
        ASSERT_TRUE(pf::createDirectory(temp / "bundle"));
        ASSERT_TRUE(pf::writeFile(temp / "bundle" / "Info.json", R"({"CFBundleShortVersionString":"6.2.1"})"));
        auto systemInfo = std::make_shared<QVOSXSystemInfo>(pf::PropertyDictionary { { "ProductName", std::string("Debian") },
                                                                { "ProductVersion", std::string("12.4") } },
            pf::PropertyDictionary { { "CFBundleShortVersionString", std::string("7.88.1") } }, nullptr);
        login = std::make_shared<TestLoginManager>();
        feedback = QVFeedbackService::create(systemInfo, login, session, *host, pf::Bundle::create(temp / "bundle"));
    }

    std::optional<Error> send(const std::string& text)
    {
        std::mutex lock;
        bool done = false;
        std::optional<Error> failure;
        feedback->sendFeedback(text).subscribe(nullptr,
            [&](const Error& error) {
                std::lock_guard guard(lock);
                failure = error;
                done = true;
            },
            [&] {
                std::lock_guard guard(lock);
                done = true;
            });
        EXPECT_TRUE(runMainUntil([&] {
            std::lock_guard guard(lock);
            return done;
        }));
        return failure;
    }

    std::shared_ptr<testing::service::FeedbackDesk> desk;
    std::shared_ptr<TestLoginManager> login;
    std::shared_ptr<QVFeedbackService> feedback;
};

TEST_F(FeedbackServiceTest, MessageLeadsWithTheFactsSupportNeeds)
{
    EXPECT_EQ(feedback->buildMessageWithAccountDetails("It froze.\nTwice."),
        "User id: 0\nApp version: 6.2.1\nOS version: 12.4\n\nIt froze.\nTwice.");
    login->publish(QVUserAccount::modelWithDictionary({ { "email", std::string("a@example.com") }, { "userID", std::int64_t(9007199254740993) } }).value());
    EXPECT_EQ(feedback->buildMessageWithAccountDetails("x"), "User id: 9007199254740993\nApp version: 6.2.1\nOS version: 12.4\n\nx");
}

TEST_F(FeedbackServiceTest, SendsTheFormWithCookiesAndCSRFToken)
{
    auto cookie = platform::net::HTTPCookie::parseSetCookie("sessionid=abc; Path=/", service->baseURL(), std::chrono::system_clock::now());
    jar->setCookie(*cookie);
    EXPECT_FALSE(send("Line one\nline two & more"));
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/support/api/desktop-feedback");
    EXPECT_EQ(requests[0].body,
        "message_body=User%20id%3A%200%0AApp%20version%3A%206.2.1%0AOS%20version%3A%2012.4%0A%0ALine%20one%0Aline%20two%20%26%20more"
        "&subject=DU6%20Rir%20ezevidov");
    EXPECT_NE(requests[0].header("Cookie").find("sessionid=abc"), std::string::npos);
    EXPECT_FALSE(requests[0].header("X-Csrftoken").empty());
}

TEST_F(FeedbackServiceTest, AnythingButStatusOKFails)
{
    struct Case {
        const char* what;
        CannedAnswer answer;
        long code;
        bool hasAnswer;
    };
    const Case cases[] = {
        { "other status", { 200, R"({"status":"FAILED"})" }, -1, true },
        { "no status", { 200, R"({"ok":true})" }, -1, true },
        { "status not text", { 200, R"({"status":1})" }, -1, true },
        { "server error", { 500, R"({"status":"OK"})" }, -3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk->setAnswer(c.answer);
        auto failure = send("hello");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain(), kQVServiceErrorDomain);
        EXPECT_EQ(failure->code(), c.code);
        EXPECT_EQ(failure->value("response") != nullptr, c.hasAnswer);
        EXPECT_EQ(failure->errorValue("error") != nullptr, !c.hasAnswer);
    }
}

} // namespace
