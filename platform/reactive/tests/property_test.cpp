/*
 * Checks that values held in properties reach their observers at once and in order, whether they
 * are observed directly, derived from others, or found by name along a key path. A set runs the
 * observers on the calling thread before it returns, so the tests can compare transcripts straight
 * after setting. Destroying a property completes its observers, which is why recorders are often
 * declared before the property they watch. Owner, Model and Kevra form the chain that the key path
 * tests walk, replace and cut.
 */
#include "recorder.h"

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/reactive/observable_object.h>
#include <platform/reactive/property.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace platform::reactive;
using reactive_test::record;
using reactive_test::Recorder;

namespace {

class Kevra final : public ObservableObject {
public:
    explicit Kevra(int localState) : m_localState(localState) { exposeProperty("localState", m_localState); }
    Property<int>& localState() { return m_localState; }

private:
    Property<int> m_localState;
};

class Model final : public ObservableObject {
public:
    explicit Model(std::shared_ptr<Kevra> kevra) : m_kevra(std::move(kevra)) { exposeProperty("kevra", m_kevra); }
    Property<std::shared_ptr<Kevra>>& kevra() { return m_kevra; }

private:
    Property<std::shared_ptr<Kevra>> m_kevra;
};

class Owner final : public ObservableObject {
public:
    Owner() { exposeProperty("model", m_model); }
    Property<std::shared_ptr<Model>>& model() { return m_model; }

private:
    Property<std::shared_ptr<Model>> m_model;
};

// A card-like item with a value derived from its kevra's state and its own export state.
class Item final : public ObservableObject {
public:
    Item()
    {
        exposeProperty("kevra", m_kevra);
        exposeProperty("exportState", m_exportState);
        exposeProperty("isInteractionEnabled", m_isInteractionEnabled);
    }
    Property<std::shared_ptr<Kevra>>& kevra() { return m_kevra; }
    Property<int>& exportState() { return m_exportState; }
    bool isInteractionEnabled() const { return m_isInteractionEnabled.value(); }

private:
    Property<std::shared_ptr<Kevra>> m_kevra;
    Property<int> m_exportState;
    // Stands after m_kevra and m_exportState because members are initialised in declaration order
    // and destroyed in reverse, and the closure and triggers use those two. A missing kevra gives
    // false before it is dereferenced. The triggers cover every input: a replaced kevra, its
    // localState, and exportState.
    DerivedProperty<bool> m_isInteractionEnabled {
        [this] {
            auto kevra = m_kevra.value();
            return kevra && kevra->localState().value() == 1 && m_exportState.value() == 0;
        },
        changesOf("kevra"), changesOf("kevra.localState"), m_exportState.changes()
    };
};

// Exposes its properties at the first lookup, counting how often it was asked to.
class LazyKevra final : public ObservableObject {
public:
    explicit LazyKevra(int localState) : m_localState(localState) {}
    Property<int>& localState() { return m_localState; }
    // Atomic because the first lookups may come from several threads at once.
    std::atomic<int> exposures { 0 };

private:
    void exposeProperties() override
    {
        ++exposures;
        exposeProperty("localState", m_localState);
    }
    Property<int> m_localState;
};

} // namespace

TEST(Property, DeliversTheCurrentValueThenEverySetOne)
{
    Recorder<int> recorder; // outlives the property, which ends its observers as it goes
    Property<int> count(3);
    recorder.subscribe(count.signal());
    count.setValue(4);
    count.setValue(4);
    EXPECT_EQ(recorder.events(), "3 4 4") << "equal values are delivered too";
    EXPECT_EQ(count.value(), 4);
    // changes() leaves out the current value, so take(1) is still waiting and even the completion
    // mark is missing.
    EXPECT_EQ(record(count.changes().take(1)), "") << "changes start after the current value";
}

TEST(Property, TellsObserversOnTheSettingThreadBeforeSetReturns)
{
    Property<int> value(0);
    std::thread::id observedOn;
    value.changes().subscribe([&](const int&) { observedOn = std::this_thread::get_id(); });
    std::thread::id setter;
    bool toldBeforeReturn = false;
    std::thread([&] {
        setter = std::this_thread::get_id();
        value.setValue(1);
        // Compared on the setting thread right after setValue(), so a delivery that came later or
        // elsewhere would not count. join() then makes the result visible to the test's thread.
        toldBeforeReturn = observedOn == setter;
    }).join();
    EXPECT_TRUE(toldBeforeReturn);
}

TEST(Property, EndsItsObserversAndBindingsWhenItGoesAway)
{
    auto source = Subject<int>::create();
    Recorder<int> recorder;
    {
        Property<int> bound(0);
        bound.bind(source->signal());
        recorder.subscribe(bound.signal());
        source->sendNext(5);
        EXPECT_EQ(bound.value(), 5);
    }
    EXPECT_EQ(source->subscriberCount(), 0u);
    EXPECT_EQ(recorder.events(), "0 5 |");
}

TEST(Property, ABindingEndsAtAnErrorAndLogsIt)
{
    std::vector<std::string> logged;
    platform::base::setLogSink([&](platform::base::LogLevel level, std::string_view message) {
        if (level == platform::base::LogLevel::Error)
            logged.emplace_back(message);
    });
    auto source = Subject<int>::create();
    Property<int> bound(0);
    bound.bind(source->signal());
    source->sendError(Error("D", -1));
    // The sink captures logged by reference, so it is taken out before the assertions: ASSERT_EQ
    // can return early and would otherwise leave a sink that refers to a dead local.
    platform::base::setLogSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Domain=D Code=-1"), std::string::npos) << logged[0];
    bound.setValue(2);
    EXPECT_EQ(bound.value(), 2);
}

// What a lazy property is before anything observes it and after: the same value, and observers
// that come at any point get it at once and then every set.
TEST(LazyProperty, ObservedBeforeOrAfterItsFirstSetsItDeliversAsAProperty)
{
    Recorder<int> first, second; // outlive the property, which ends them as it goes
    {
        LazyProperty<int> count(3);
        EXPECT_EQ(count.value(), 3);
        count.setValue(4);
        EXPECT_EQ(count.value(), 4) << "a set before any observer";
        auto signal = count.signal();
        EXPECT_EQ(count.value(), 4) << "a signal not yet subscribed";
        count.setValue(5);
        // The signal was made when the value was 4 but reads it on subscription, so the transcript
        // starts with 5. The equal set that follows gives the second 5.
        first.subscribe(signal);
        count.setValue(5);
        count.setValue(6);
        EXPECT_EQ(count.value(), 6);
        second.subscribe(count.signal());
        count.setValue(7);
        EXPECT_EQ(record(count.changes().take(1)), "") << "changes start after the current value";
        EXPECT_EQ(count.value(), 7);
    }
    EXPECT_EQ(first.events(), "5 5 6 7 |") << "equal values are delivered too";
    EXPECT_EQ(second.events(), "6 7 |");
}

TEST(LazyProperty, TellsObserversOnTheSettingThreadBeforeSetReturns)
{
    LazyProperty<int> value(0);
    std::thread::id observedOn;
    value.changes().subscribe([&](const int&) { observedOn = std::this_thread::get_id(); });
    std::thread::id setter;
    bool toldBeforeReturn = false;
    std::thread([&] {
        setter = std::this_thread::get_id();
        value.setValue(1);
        toldBeforeReturn = observedOn == setter;
    }).join();
    EXPECT_TRUE(toldBeforeReturn);
}

// A signal may outlive its property: subscribed afterwards it ends at once, observed or not.
TEST(LazyProperty, ASignalSubscribedAfterThePropertyWentAwayEnds)
{
    for (bool observedBefore : { false, true }) {
        std::optional<Signal<int>> signal;
        {
            LazyProperty<int> value(1);
            signal = value.signal();
            if (observedBefore) {
                EXPECT_EQ(record(value.signal().take(1)), "1 |");
            }
        }
        EXPECT_EQ(record(*signal).back(), '|') << (observedBefore ? "observed before" : "never observed");
    }
}

// Exposed by name like a property, also in another form than the one it holds.
class LazyHolder final : public ObservableObject {
public:
    LazyProperty<int> state { 2 };
    LazyProperty<std::shared_ptr<const std::string>> title;

private:
    void exposeProperties() override
    {
        exposeProperty("state", state);
        // The property holds a shared_ptr while observers ask for std::string, so a mapped signal
        // is exposed under the name instead of the property. A null pointer, the state before the
        // first set, reads as "-".
        exposeSignal("title", title.signal().map([](const std::shared_ptr<const std::string>& t) { return t ? *t : std::string("-"); }));
    }
};

TEST(LazyProperty, ObservedByNameAsAPropertyIs)
{
    auto holder = std::make_shared<LazyHolder>();
    holder->state.setValue(3);
    Recorder<int> states;
    Recorder<std::string> titles;
    states.subscribe(holder->observe<int>("state"));
    titles.subscribe(holder->observe<std::string>("title"));
    holder->state.setValue(4);
    holder->title.setValue(std::make_shared<const std::string>("Plan"));
    EXPECT_EQ(states.events(), "3 4");
    EXPECT_EQ(titles.events(), "- Plan");
}

TEST(DerivedProperty, RecomputesAtEveryTrigger)
{
    Recorder<int> recorder;
    Property<int> a(1), b(2);
    // The closure reads a and b by reference, so sum is declared after them and destroyed first.
    // It starts at 1 + 2 = 3, becomes 10 + 2 = 12, and setting b to 2 again recomputes and
    // delivers 12 once more, as equal results are not filtered.
    DerivedProperty<int> sum([&] { return a.value() + b.value(); }, a.changes(), b.changes());
    recorder.subscribe(sum.signal());
    a.setValue(10);
    b.setValue(2);
    EXPECT_EQ(recorder.events(), "3 12 12");
    EXPECT_EQ(sum.value(), 12);
}

TEST(KeyPath, FollowsAChainAndItsReplacedObjects)
{
    Recorder<int> recorder;
    auto owner = std::make_shared<Owner>();
    auto first = std::make_shared<Kevra>(1);
    auto model = std::make_shared<Model>(first);
    owner->model().setValue(model);
    // Delivers 1 on subscription. From here each link is watched: the 0 is a change at the end of
    // the path, 4 and 7 come from replaced objects without any set on localState, and 9 and 6 are
    // missing because they were set on objects that had left the path.
    recorder.subscribe(observeKeyPath<int>(owner, "model.kevra.localState"));
    first->localState().setValue(0);

    auto second = std::make_shared<Kevra>(4);
    model->kevra().setValue(second); // "kevra" replaced
    first->localState().setValue(9);  // no longer on the path
    second->localState().setValue(5);

    owner->model().setValue(std::make_shared<Model>(std::make_shared<Kevra>(7))); // "model" replaced
    second->localState().setValue(6);
    // With no model the rest of the path cannot be read, so the observer gets int's default, 0,
    // and the subscription does not end.
    owner->model().setValue(nullptr);
    EXPECT_EQ(recorder.events(), "1 0 4 5 7 0") << "a missing object reads as the default value";
}

TEST(KeyPath, UnknownKeysAndWrongTypesAreBrokenPreconditions)
{
    auto owner = std::make_shared<Owner>();
    owner->model().setValue(std::make_shared<Model>(std::make_shared<Kevra>(1)));
    // A wrong first key throws when the path is built, with no subscriber. The other two cases
    // also subscribe within the checked statement, so a throw at either step satisfies them.
    EXPECT_THROW(observeKeyPath<int>(owner, "modle"), platform::base::AssertionFailure);
    EXPECT_THROW(observeKeyPath<int>(owner, "model.kevra.state").subscribe(), platform::base::AssertionFailure);
    EXPECT_THROW(observeKeyPath<std::string>(owner, "model.kevra.localState").subscribe(), platform::base::AssertionFailure);
    EXPECT_TRUE(owner->isObservable("model"));
    EXPECT_FALSE(owner->isObservable("kevra"));
}

TEST(KeyPath, DerivedValuesFollowTheKeyPathsTheyDependOn)
{
    Recorder<bool> recorder;
    auto item = std::make_shared<Item>();
    // distinctUntilChanged hides recomputations that leave the value as it was. With no kevra the
    // value is no; a kevra in state 0 changes nothing; state 1 gives yes; exportState 2 gives no
    // and 0 gives yes again; a new kevra in state 0 ends on no.
    recorder.subscribe(observeKeyPath<bool>(item, "isInteractionEnabled").distinctUntilChanged());
    auto kevra = std::make_shared<Kevra>(0);
    item->kevra().setValue(kevra);
    kevra->localState().setValue(1); // through "kevra.localState"
    item->exportState().setValue(2);
    item->exportState().setValue(0);
    item->kevra().setValue(std::make_shared<Kevra>(0));
    EXPECT_EQ(recorder.events(), "no yes no yes no");
    EXPECT_FALSE(item->isInteractionEnabled());
}

// An object exposing its properties at the first lookup is observed as one exposing them in its
// constructor, from the first lookup on any thread, and is asked to expose them once.
TEST(KeyPath, PropertiesExposedAtTheFirstLookupAreExposedOnce)
{
    auto kevra = std::make_shared<LazyKevra>(3);
    EXPECT_EQ(kevra->exposures.load(), 0) << "exposed before any lookup";
    std::vector<std::thread> lookers;
    std::atomic<int> seen { 0 };
    // Four threads race for the first lookup and each must find the name, so a thread that loses
    // the race has to wait until the exposing is done.
    for (int i = 0; i < 4; ++i)
        lookers.emplace_back([&] { seen += kevra->isObservable("localState") ? 1 : 0; });
    for (auto& looker : lookers)
        looker.join();
    EXPECT_EQ(seen.load(), 4);
    Recorder<int> recorder;
    recorder.subscribe(kevra->observe<int>("localState"));
    Recorder<Unit> changes;
    changes.subscribe(kevra->changesOf("localState"));
    kevra->localState().setValue(5);
    EXPECT_EQ(recorder.events(), "3 5");
    EXPECT_FALSE(kevra->isObservable("state"));
    EXPECT_THROW(kevra->observe<int>("state"), platform::base::AssertionFailure);
    // One exposure covers the four racing lookups, the observers and the two failed lookups: a
    // name that is not found does not cause another round.
    EXPECT_EQ(kevra->exposures.load(), 1);
}
