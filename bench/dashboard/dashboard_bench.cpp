#include <app/dashboard/list/search_view_model.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/text.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kKevras = 10000;
constexpr const char* kTerm = "resume";

std::string titleOf(int i) { return "Quarterly résumé " + std::to_string(i) + (i % 7 ? " of the Zürich office" : " plan"); }
std::string descriptionOf(int i) { return i % 3 ? "Numbers, plans and the next steps for " + std::to_string(i) : std::string(); }

const std::vector<std::shared_ptr<const QVKevra>>& kevras()
{
    static const auto list = [] {
        std::vector<std::shared_ptr<const QVKevra>> made;
        for (int i = 0; i < kKevras; ++i) {
            platform::foundation::PropertyDictionary fields { { "localID", "k" + std::to_string(i) }, { "ownerUserID", 7 }, { "currentVersion", 3 }, { "xmlSchemaVersion", "0" },
                { "title", titleOf(i) } };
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
        auto filter = QVSearchViewModel::searchFilterForTerm(std::string(kTerm));
        std::size_t kept = 0;
        for (const auto& kevra : all)
            kept += filter->filterBlock()(*kevra) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kKevras);
}
BENCHMARK(searchFilter_ours)->Name("search filter over 10,000 kevras/ours");

// The same containment tests over the same strings, with nothing of the kevras around them.
void searchFilter_reference(benchmark::State& state)
{
    std::vector<std::pair<std::string, std::string>> strings;
    for (int i = 0; i < kKevras; ++i)
        strings.push_back({ titleOf(i), descriptionOf(i) });
    for (auto _ : state) {
        std::size_t kept = 0;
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
