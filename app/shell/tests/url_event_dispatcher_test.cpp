/*
 * Feeds hand-made Apple events to a URLEventDispatcher and checks which deep link kind each text
 * is delivered as, and when. The fixture stores one recording handler under both kinds, so a test
 * reads the kind and the URL from a single list. Delivery waits for a later turn of the main
 * queue, so tests drain that queue before they look for a call. The shared AppleEventManager
 * outlives each test, so teardown clears the registration there.
 */
#include <app/shell/url_event_dispatcher.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

using platform::system::AppleEventDescriptor;
using platform::system::AppleEventManager;

namespace {

class RecordingHandler final : public DeepLinkHandler {
public:
    void handle(DeepLink link, const platform::foundation::URL& url) override
    {
        calls.push_back({ link, url.absoluteString() });
    }
    std::vector<std::pair<DeepLink, std::string>> calls;
};

class URLEventDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatcher->deepLinkHandlers[DeepLink::googleOAuth] = handler;
        dispatcher->deepLinkHandlers[DeepLink::ssoAssociationVerified] = handler;
    }
    void TearDown() override
    {
        // Runs even for tests that registered nothing. Removing the handler first and draining
        // second keeps queued work from running during the next test.
        AppleEventManager::shared().removeEventHandler("GURL", "GURL");
        testing::support::drainMain();
    }
    void send(std::optional<std::string> text)
    {
        AppleEventDescriptor reply;
        // The reply must stay empty whether the text is recognised or dropped.
        dispatcher->handleURLEvent({ "GURL", "GURL", std::move(text) }, reply);
        EXPECT_FALSE(reply.directObject);
    }

    std::shared_ptr<URLEventDispatcher> dispatcher = std::make_shared<URLEventDispatcher>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

} // namespace

TEST_F(URLEventDispatcherTest, RecognisesTheTwoKindsAndDropsEverythingElse)
{
    const auto google = URLEventDispatcher::googleOAuthScheme() + "://oauth2redirect?code=1";
    struct Case {
        std::optional<std::string> text;
        std::optional<DeepLink> link;
    };
    for (const Case& c : std::vector<Case> {
             { "kevra://login/x?y", DeepLink::ssoAssociationVerified },
             { "kevra://login", DeepLink::ssoAssociationVerified },
             { "kevra://login#f", DeepLink::ssoAssociationVerified },
             { google, DeepLink::googleOAuth },
             { "KEVRA://login", std::nullopt },
             { "kevra:login", std::nullopt },
             { "kevra://logout", std::nullopt },
             { "kevra:///login", std::nullopt },
             { "https://kevra.com/login", std::nullopt },
             { "not a url", std::nullopt },
             { "//login/x", std::nullopt },
             { std::nullopt, std::nullopt },
         }) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        // All rows share the recorder, so the count of one below holds only if earlier calls are
        // gone.
        handler->calls.clear();
        send(c.text);
        // Never inside the event's own call.
        EXPECT_TRUE(handler->calls.empty());
        testing::support::drainMain();
        if (c.link) {
            ASSERT_EQ(handler->calls.size(), 1u);
            EXPECT_EQ(handler->calls[0].first, *c.link);
            EXPECT_EQ(handler->calls[0].second, *c.text);
        } else {
            EXPECT_TRUE(handler->calls.empty());
        }
    }
}

TEST_F(URLEventDispatcherTest, AKindWithoutAHandlerHasNoEffect)
{
    dispatcher->deepLinkHandlers.erase(DeepLink::ssoAssociationVerified);
    send("kevra://login/x");
    send(URLEventDispatcher::googleOAuthScheme() + "://x");
    // Both events are queued before this drain, so the single call also shows that the unhandled
    // one does not hold up the one behind it.
    testing::support::drainMain();
    ASSERT_EQ(handler->calls.size(), 1u);
    EXPECT_EQ(handler->calls[0].first, DeepLink::googleOAuth);

    // A fresh dispatcher has an empty table: nothing at all happens.
    auto fresh = std::make_shared<URLEventDispatcher>();
    EXPECT_TRUE(fresh->deepLinkHandlers.empty());
    AppleEventDescriptor reply;
    fresh->handleURLEvent({ "GURL", "GURL", "kevra://login" }, reply);
    testing::support::drainMain();
    EXPECT_EQ(handler->calls.size(), 1u);
}

TEST_F(URLEventDispatcherTest, RegisteredDispatcherReceivesTheLaunchURLOnALaterTurn)
{
    dispatcher->registerForURLEvents();
    EXPECT_TRUE(AppleEventManager::shared().dispatch({ "GURL", "GURL", "kevra://login/launch" }));
    EXPECT_TRUE(handler->calls.empty());
    testing::support::drainMain();
    ASSERT_EQ(handler->calls.size(), 1u);
    EXPECT_EQ(handler->calls[0].second, "kevra://login/launch");

    // The registration does not keep the dispatcher alive.
    dispatcher.reset();
    // The event still counts as dispatched because the registration remains, but with the
    // dispatcher gone the count stays at one.
    EXPECT_TRUE(AppleEventManager::shared().dispatch({ "GURL", "GURL", "kevra://login/late" }));
    testing::support::drainMain();
    EXPECT_EQ(handler->calls.size(), 1u);
}
