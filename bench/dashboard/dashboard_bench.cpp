/*
 * Measures two things the dashboard does with a library: testing every kevra against a search
 * term, and turning the library into sorted, filtered and configured list items. Each has a
 * reference row that does the bare string or sorting work on plain copies of the same data. The
 * test libraries are built once, on first use, and read by the benchmarks without being changed.
 * Titles and descriptions are computed from the index, so both sides of a comparison see the same
 * strings.
 */
#include <app/dashboard/list/search_view_model.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/text.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kKevras = 10000;
// The titles hold "résumé", so this unaccented term matches them only when accents are ignored.
constexpr const char* kTerm = "resume";

// Multiples of 7 end in " plan", the others in the Zürich text: 14 gives "Quarterly résumé 14
// plan".
std::string titleOf(int i) { return "Quarterly résumé " + std::to_string(i) + (i % 7 ? " of the Zürich office" : " plan"); }
// Every third kevra has no description: 9 gives an empty string, 10 a sentence ending in "10".
std::string descriptionOf(int i) { return i % 3 ? "Numbers, plans and the next steps for " + std::to_string(i) : std::string(); }

// Returns a reference to a list that lives as long as the process. searchFilter_ours asks for it
// before its loop, so building it is not timed.
const std::vector<std::shared_ptr<const QVKevra>>& kevras()
{
    static const auto list = [] {
        std::vector<std::shared_ptr<const QVKevra>> made;
        for (int i = 0; i < kKevras; ++i) {
            platform::foundation::PropertyDictionary fields { { "localID", "k" + std::to_string(i) }, { "ownerUserID", 7 }, { "currentVersion", 3 }, { "xmlSchemaVersion", "0" },
                { "title", titleOf(i) } };
            // Leaves the key out for an empty description instead of storing an empty string.
            if (i % 3)
                fields.emplace("description", descriptionOf(i));
            auto kevra = QVKevra::create();
            kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
            made.push_back(kevra);
        }
        return made;
    }();
    return list;
}

// The list's search: the filter the view model makes for a term, over every kevra.
void searchFilter_ours(benchmark::State& state)
{
    const auto& all = kevras();
    for (auto _ : state) {
        // Made anew in each iteration, so its cost is counted once for every 10,000 kevras tested.
        auto filter = QVSearchViewModel::searchFilterForTerm(std::string(kTerm));
        std::size_t kept = 0;
        // The block is asked of the filter again for each kevra, so that call is part of the
        // figure too.
        for (const auto& kevra : all)
            kept += filter->filterBlock()(*kevra) ? 1 : 0;
        // Uses the count, so the compiler cannot drop the loop that produced it.
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kKevras);
}
BENCHMARK(searchFilter_ours)->Name("search filter over 10,000 kevras/ours");

// The same containment tests over the same strings, with nothing of the kevras around them.
void searchFilter_reference(benchmark::State& state)
{
    state.counters["goal"] = 2; // the largest ratio of our time to this one's
    // Copied out before the timing starts, so the loop below does nothing but compare text.
    std::vector<std::pair<std::string, std::string>> strings;
    for (int i = 0; i < kKevras; ++i)
        strings.push_back({ titleOf(i), descriptionOf(i) });
    for (auto _ : state) {
        std::size_t kept = 0;
        // The description is looked at only when the title does not match, and an empty one is not
        // searched.
        for (const auto& [title, description] : strings)
            kept += (platform::foundation::containsIgnoringCaseAndDiacritics(title, kTerm)
                        || (!description.empty() && platform::foundation::containsIgnoringCaseAndDiacritics(description, kTerm)))
                ? 1
                : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kKevras);
}
BENCHMARK(searchFilter_reference)->Name("search filter over 10,000 kevras/reference:containsIgnoringCaseAndDiacritics alone");

} // namespace

#include <app/dashboard/list/list_item_configurator.h>
#include <app/dashboard/list/list_view_model.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/values/file_manager.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>

#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <algorithm>

namespace {

constexpr int kLibrary = 5000;

// Thumbnails never arrive: the rebuild is measured without any image work.
class NoThumbnails final : public QVThumbnailManagerProtocol {
public:
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL&, const std::string&, bool) override
    {
        return platform::reactive::Signal<QVCacheObject>::empty();
    }
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL&, const std::string&) override
    {
        return platform::reactive::Signal<QVCacheObject>::empty();
    }
    // No thumbnail is ever held here, so there is nothing to remove.
    void removeThumbnailForKey(const std::string&) override {}
};

// A second, smaller library, whose kevras also carry a server id, a thumbnail address and a
// modification date for the sort and the item configuration.
const std::vector<std::shared_ptr<const QVKevra>>& library()
{
    static const auto list = [] {
        std::vector<std::shared_ptr<const QVKevra>> made;
        for (int i = 0; i < kLibrary; ++i) {
            // The dates are out of order but repeatable: index 1 is offset by 7,919 s, index 13 by
            // 102,947 % 100,000 = 2,947 s. As 7,919 shares no factor with 100,000, no two of the
            // 5,000 dates are equal, and the sorted order is unambiguous.
            platform::foundation::PropertyDictionary fields { { "localID", "k" + std::to_string(i) }, { "ownerUserID", 7 },
                { "currentVersion", 3 }, { "xmlSchemaVersion", "0" }, { "title", titleOf(i) }, { "oid", "o" + std::to_string(100000 + i) },
                { "thumbnailURL", "https://127.0.0.1/t/" + std::to_string(i) + ".png" },
                { "lastModifyDate", platform::foundation::Date::fromTimeIntervalSince1970(1.5e9 + (i * 7919) % 100000) } };
            auto kevra = QVKevra::create();
            kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
            kevra->setLocalState(1);
            made.push_back(kevra);
        }
        return made;
    }();
    return list;
}

// The only digits in a title are its index, so this keeps the numbers containing a 3: 5,000 - 4 ×
// 9 × 9 × 9 = 2,084 of them. The title is dereferenced unchecked, so every kevra passed in must
// have one.
bool keep(const QVKevra& kevra) { return kevra.descriptor()->title()->find('3') != std::string::npos; }

// The list's rebuild: sort later-first, filter, and a configured card for each kevra kept.
void rebuildItems_ours(benchmark::State& state)
{
    // Declared first, so it is destroyed last: the defaults file and the storage locator below
    // both point into it.
    testing::support::TempDir folder;
    auto localizer = std::make_shared<QVLocalizer>(platform::foundation::UserDefaults::create(folder / "defaults.json"),
        platform::foundation::Bundle::main(), std::vector<std::string> { "en" });
    // Both conversions between image and data yield nothing, and both levels are memory caches, so
    // no encoding, decoding or thumbnail file enters the figure.
    auto cache = std::make_shared<QVListThumbnailCache>([](const platform::ui::Image&) { return std::optional<platform::foundation::Data>(); },
        [](const platform::foundation::Data&) { return std::shared_ptr<platform::ui::Image>(); });
    cache->setLevel1Cache(std::make_shared<QVMemoryCache>());
    cache->setLevel2Cache(std::make_shared<QVMemoryCache>());
    auto configurator = QVListItemConfigurator::create(std::make_shared<QVRelativeTimeFormatter>(localizer, "UTC"), localizer, cache,
        std::make_shared<NoThumbnails>(), QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(folder.path()), std::make_shared<QVFileManager>()));
    // The filter and the configurator are made once, so the loop pays only for using them.
    auto filter = QVKevraFilter::filterWithKindBlock(1, keep);
    for (auto _ : state) {
        auto kept = QVListViewModel::filteredKevras(library(), QVListViewModel::defaultSortBlock(), filter);
        std::vector<std::shared_ptr<QVListItem>> items;
        items.reserve(kept.size());
        for (const auto& kevra : kept) {
            // Every kept kevra gets an item of its own in each iteration; none is carried over
            // from the last.
            auto item = configurator->createItem();
            configurator->updateItemWithKevra(item, kevra);
            items.push_back(std::move(item));
        }
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(rebuildItems_ours)->Name("items of a 5,000-kevra library/ours")->Unit(benchmark::kMillisecond);

// The same descriptors sorted with std::sort and filtered by a plain loop, nothing configured.
void rebuildItems_reference(benchmark::State& state)
{
    // Copies of the descriptors themselves, so the sort reads the dates without going through the
    // kevras.
    std::vector<QVKevraDescriptor> descriptors;
    for (const auto& kevra : library())
        descriptors.push_back(*kevra->descriptor());
    for (auto _ : state) {
        // Each iteration needs its own unsorted copy; sorting in place would hand the second one a
        // list already in order.
        auto sorted = descriptors;
        // Later dates come first. The comparison is strict, as std::sort requires, and
        // dereferences both dates, which every kevra of library() has.
        std::sort(sorted.begin(), sorted.end(), [](const QVKevraDescriptor& a, const QVKevraDescriptor& b) {
            return *a.lastModifyDate() > *b.lastModifyDate();
        });
        // Points into the sorted copy, which is not touched again and outlives this list.
        std::vector<const QVKevraDescriptor*> kept;
        for (const auto& descriptor : sorted)
            if (descriptor.title()->find('3') != std::string::npos)
                kept.push_back(&descriptor);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["goal"] = 5; // the largest ratio of our time to this one's
}
BENCHMARK(rebuildItems_reference)->Name("items of a 5,000-kevra library/reference:std::sort and a loop")->Unit(benchmark::kMillisecond);

} // namespace
