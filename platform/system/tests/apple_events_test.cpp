/*
 * Registers handlers with the process-wide event manager and checks which events and launch
 * arguments reach them. Both tests use the same "GURL" slot, so each has to leave it empty for the
 * next.
 */
#include <platform/system/apple_events.h>

#include <gtest/gtest.h>

using platform::system::AppleEventDescriptor;
using platform::system::AppleEventManager;

namespace {

class AppleEventManagerTest : public ::testing::Test {
protected:
    // The handlers capture locals of the test by reference, so none may stay registered once the
    // test body has ended. The first test has already removed its own, so removing an absent
    // handler has to be harmless.
    void TearDown() override { manager.removeEventHandler("GURL", "GURL"); }
    AppleEventManager& manager = AppleEventManager::shared();
};

} // namespace

TEST_F(AppleEventManagerTest, RoutesAnEventToTheHandlerOfItsClassAndId)
{
    std::vector<std::string> received;
    manager.setEventHandler("GURL", "GURL", [&](const AppleEventDescriptor& event, AppleEventDescriptor& reply) {
        received.push_back(event.directObject.value_or("<none>"));
        EXPECT_EQ(reply.eventClass, "GURL");
    });
    EXPECT_TRUE(manager.hasEventHandler("GURL", "GURL"));
    EXPECT_TRUE(manager.dispatch({ "GURL", "GURL", "kevra://login" }));
    EXPECT_TRUE(manager.dispatch({ "GURL", "GURL", std::nullopt }));
    // The class matches but the id does not, so no handler runs and dispatch returns false.
    EXPECT_FALSE(manager.dispatch({ "GURL", "odoc", "kevra://login" }));
    EXPECT_EQ(received, (std::vector<std::string> { "kevra://login", "<none>" }));

    manager.removeEventHandler("GURL", "GURL");
    EXPECT_FALSE(manager.dispatch({ "GURL", "GURL", "kevra://login" }));
}

TEST_F(AppleEventManagerTest, LaunchURLsAreDeliveredOnceAndOnlyURLs)
{
    std::vector<std::string> received;
    manager.setEventHandler("GURL", "GURL",
        [&](const AppleEventDescriptor& event, AppleEventDescriptor&) { received.push_back(*event.directObject); });
    const std::vector<std::string> arguments { "kevra:not-the-program", "-psn_0_1", "/tmp/a:b", "kevra://login/x?y", "plain",
        "com.kevra.KevraBrio.google://oauth?code=1", "1http://x" };
    manager.deliverLaunchURLs(arguments);
    EXPECT_EQ(received, (std::vector<std::string> { "kevra://login/x?y", "com.kevra.KevraBrio.google://oauth?code=1" }));
    manager.deliverLaunchURLs(arguments);
    EXPECT_EQ(received.size(), 2u);
}
