/*
 * Times the sidebar's badge counts against a plain loop that applies the view model's own static
 * predicates. Both sides start from a copy of one shared set of kevras and rotate it before each
 * pass, so they pay the same cost for a changed order. Our side hands the set to a library the
 * view model was created with, while the reference adds up four counts directly. Both use user 7,
 * which keeps the ownership work alike.
 */
#include <app/dashboard/shell/sidebar_view_model.h>
#include <support/published_library.h>
#include <app/library/permission_manager.h>

#include <platform/foundation/property_value.h>

#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The benchmark names spell this number out as 10,000, so the two must change together.
constexpr int kKevras = 10000;
using platform::reactive::Signal;
using platform::reactive::Unit;

const QVKevraSet& kevras()
{
    // Built on the first call and kept for the whole run, so building it again costs neither side
    // anything.
    static const auto set = [] {
        QVKevraSet made;
        for (int i = 0; i < kKevras; ++i) {
            // Owners and privacy follow different cycles, so the fields mix: kevra 0 gets owner 8
            // and privacy 4, kevra 3 owner 8 and privacy 3, kevra 5 owner 7 and privacy 4. In all,
            // 6,666 belong to user 7 and 3,334 to user 8.
            platform::foundation::PropertyDictionary fields { { "localID", "k" + std::to_string(i) }, { "ownerUserID", i % 3 ? 7 : 8 },
                { "currentVersion", 3 }, { "xmlSchemaVersion", "0" }, { "title", "Kevra " + std::to_string(i) },
                { "privacy", static_cast<std::int64_t>(i % 5 ? 3 : 4) } };
            auto kevra = QVKevra::create();
            kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
            made.push_back(kevra);
        }
        return made;
    }();
    return set;
}

// Nobody signs in to the folder manager, so it never asks the network.
class Offline final : public QVNetworkSessionProtocol, public QVAuthorizerProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    // Turns each request down without filling in the error.
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error*) override { return false; }
    void cancelAllRequestsWithTag(const std::string&) override {}
    void cancelAllRequests() override {}
    void removeSessionCookies() override {}
    void addSubscriber(std::shared_ptr<QVAuthorizable>) override {}
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return account; }
    platform::reactive::Property<std::optional<QVUserAccount>> account;
};

// Every badge of the sidebar recounted for one publication of 10,000 kevras.
void badgeRecount_ours(benchmark::State& state)
{
    auto library = std::make_shared<PublishedLibrary>();
    auto login = std::make_shared<TestLoginManager>();
    // User 7 owns about two thirds of the set, so an ownership test meets both outcomes.
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "a@b.c" } }));
    auto offline = std::make_shared<Offline>();
    auto folders = QVFolderManager::create(QVGroupService::create(offline, *QVHost::hostWithString("https://127.0.0.1:9"),
                                               *QVHost::hostWithString("https://127.0.0.1:9")),
        QVFileManager::defaultManager(), std::make_shared<TestStorageLocator>("/nonexistent"), offline);
    auto connection = std::make_shared<SwitchedConnection>();
    auto permissions = std::make_shared<QVQDPermissionManager>(login);
    auto features = QVFeatures::create(login, permissions, connection, folders, false);
    auto viewModel = QVSidebarViewModel::create({ folders, login, library, connection, permissions, std::make_shared<ListCommands>(), features },
        [] { return 1u; });
    // A copy, because the rotation below must not reorder the shared set that the other side
    // starts from.
    auto set = kevras();
    for (auto _ : state) {
        // A new set each time, as the library publishes a fresh collection.
        std::rotate(set.begin(), set.begin() + 1, set.end());
        library->set.setValue(set);
    }
    benchmark::DoNotOptimize(viewModel->localKevrasItem()->badgeNumber().value());
    // Counts kevras, not publications, so the reported rate is per kevra on both sides.
    state.SetItemsProcessed(state.iterations() * kKevras);
}
BENCHMARK(badgeRecount_ours)->Name("sidebar badges for one 10,000-kevra publication/ours");

// The same four predicates in one plain loop over the same set.
void badgeRecount_reference(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    auto set = kevras();
    // The same user that the other side signs in; a different one would change what the ownership
    // predicates match.
    const std::optional<std::int64_t> me = 7;
    for (auto _ : state) {
        std::rotate(set.begin(), set.begin() + 1, set.end());
        // Declared inside the loop so that each pass starts from zero, as a recount does.
        long counts[4] = {};
        for (const auto& kevra : set) {
            counts[0] += QVSidebarViewModel::passesLocalFilter(*kevra);
            counts[1] += QVSidebarViewModel::passesSyncedFilter(*kevra);
            // The two ownership counts differ only in the last argument, so the loop tests
            // ownership twice for each kevra.
            counts[2] += QVSidebarViewModel::passesOwnershipFilter(*kevra, me, true);
            counts[3] += QVSidebarViewModel::passesOwnershipFilter(*kevra, me, false);
        }
        // Without this the compiler could see that the counts are never read and drop the loop
        // being timed.
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * kKevras);
}
BENCHMARK(badgeRecount_reference)->Name("sidebar badges for one 10,000-kevra publication/reference");

} // namespace
