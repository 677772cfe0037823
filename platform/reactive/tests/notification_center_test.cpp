/*
 * Posts notifications and checks which observers run, in what order, on which queue and with what
 * payload. An observer is matched by name and, when it gave a sender, by the identity of that
 * sender. Without a queue it runs inside post(), which is why the tests can read plain locals as
 * soon as post() returns; with a queue the result has to be waited for. Removing the token or
 * disposing the subscription stops delivery.
 */
#include <platform/reactive/notification_center.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <future>

using namespace platform::reactive;

namespace {

struct Window {
    virtual ~Window() = default;
};
struct Base {
    virtual ~Base() = default;
    int base = 0;
};
// A second base moves the Window part away from the start of the object.
struct EditorWindow final : Base, Window {};

} // namespace

TEST(NotificationCenter, DeliversByNameInRegistrationOrderBeforePostReturns)
{
    auto center = NotificationCenter::create();
    std::vector<std::string> calls;
    center->addObserver("didResize", nullptr, [&](const Notification&) { calls.push_back("first"); });
    center->addObserver("didMove", nullptr, [&](const Notification&) { calls.push_back("other name"); });
    center->addObserver("", nullptr, [&](const Notification& n) { calls.push_back("any name: " + n.name()); });
    center->addObserver("didResize", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center->post("didResize");
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "any name: didResize", "second" }));
}

TEST(NotificationCenter, RestrictsAnObserverToOneSender)
{
    auto center = NotificationCenter::create();
    auto mine = std::make_shared<EditorWindow>();
    auto other = std::make_shared<EditorWindow>();
    // Converting to the second base adjusts the pointer, so mineAsWindow and mine hold different
    // raw addresses for one object. Comparing those addresses would miss the match; the control
    // block they share stays the same through the conversion.
    std::shared_ptr<Window> mineAsWindow = mine;
    int calls = 0;
    center->addObserver("didResize", mineAsWindow, [&](const Notification& n) {
        ++calls;
        EXPECT_EQ(n.objectAs<EditorWindow>(), mine);
    });
    center->post("didResize", other);
    center->post("didResize", mine);
    EXPECT_EQ(calls, 1) << "the same object, whichever base it was named through";
}

TEST(NotificationCenter, CarriesObjectAndUserInfo)
{
    auto center = NotificationCenter::create();
    auto participants = std::make_shared<std::map<std::string, int>>(std::map<std::string, int> { { "oid", 3 } });
    std::shared_ptr<std::map<std::string, int>> received;
    std::string source;
    center->addObserver("kQVParticipantsUpdatedNotification", nullptr, [&](const Notification& n) {
        received = n.objectAs<std::map<std::string, int>>();
        source = std::any_cast<std::string>(n.userInfo().at("source"));
    });
    // any_cast needs the exact stored type: a bare literal would be held as const char* and the
    // cast to std::string would throw.
    center->post("kQVParticipantsUpdatedNotification", participants, { { "source", std::string("poller") } });
    EXPECT_EQ(received, participants);
    EXPECT_EQ(source, "poller");
    EXPECT_EQ(received->at("oid"), 3);
}

TEST(NotificationCenter, ARemovedObserverIsNotCalledAgainEvenInAPostUnderWay)
{
    auto center = NotificationCenter::create();
    int later = 0;
    // Declared before the first observer because that closure captures it by reference and reads
    // it when it runs, by which time the second registration has filled it in.
    NotificationCenter::Token second = 0;
    center->addObserver("n", nullptr, [&](const Notification&) { center->removeObserver(second); });
    second = center->addObserver("n", nullptr, [&](const Notification&) { ++later; });
    // The first observer removes the second during this post, before its turn comes, so later
    // stays 0 from this post on and not just from the next.
    center->post("n");
    center->post("n");
    EXPECT_EQ(later, 0);
}

TEST(NotificationCenter, DeliversOnTheObserversQueue)
{
    auto center = NotificationCenter::create();
    auto queue = platform::dispatch::SerialQueue::create("test.notifications");
    std::promise<bool> onQueue;
    center->addObserver("n", nullptr, [&](const Notification&) { onQueue.set_value(queue->isCurrent()); }, queue);
    center->post("n");
    // get() blocks until the observer has set the value, since delivery through a queue need not
    // be finished when post() returns.
    EXPECT_TRUE(onQueue.get_future().get());
}

TEST(NotificationCenter, NotificationsAsASignalEndWithTheSubscription)
{
    auto center = NotificationCenter::create();
    int received = 0;
    auto subscription = center->notifications("n").subscribe([&](const Notification&) { ++received; });
    center->post("n");
    subscription.dispose();
    center->post("n");
    EXPECT_EQ(received, 1);
}

TEST(NotificationCenter, TheDefaultCenterIsOneForTheProcess)
{
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
    EXPECT_NE(NotificationCenter::defaultCenter(), NotificationCenter::create());
}
