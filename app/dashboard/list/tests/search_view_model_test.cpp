/*
 * Checks how the search view model turns a search term, an input filter and a kevra count into one
 * published filter and one list info mode. A blank term lets the input filter through; any other
 * term replaces it with a search filter until the term is cleared. The tests compare filters by
 * identity, or run the search filter's block on kevras built from a KevraSpec.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/search_view_model.h>

#include <platform/base/assert.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>

#include <gtest/gtest.h>

namespace {

class SearchViewModelTest : public ::testing::Test {
protected:
    std::shared_ptr<QVSearchViewModel> model = QVSearchViewModel::create(std::make_shared<TestLoginManager>());
    // It rejects every kevra, though its block is not run here: the tests only ask whether this
    // very object is the one published.
    std::shared_ptr<QVKevraFilter> sidebar = QVKevraFilter::filterWithKindBlock(7, [](const QVKevra&) { return false; });

    bool matches(const KevraSpec& spec) const
    {
        auto filter = model->filter().value();
        EXPECT_TRUE(filter);
        // Guards the call, so an absent filter is a recorded failure and a non-match instead of a
        // null dereference.
        return filter && filter->filterBlock()(*makeKevra(spec));
    }
};

TEST_F(SearchViewModelTest, ABlankTermLeavesTheInputFilterAndModeZero)
{
    model->setInputFilter(sidebar);
    for (auto term : { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \n\t ") }) {
        model->setSearchTerm(term);
        EXPECT_EQ(model->filter().value(), sidebar);
        EXPECT_EQ(model->listInfoMode().value(), QVListInfoModeNoSearch);
    }
}

TEST_F(SearchViewModelTest, TitlesAndDescriptionsMatchTheTermAsTypedIgnoringCaseAndDiacritics)
{
    struct Case {
        std::string term;
        KevraSpec kevra;
        bool match;
    };
    // The leading blank of " plan" is part of the term: "My plan" contains it and "plan B" does
    // not. A kevra with neither title nor description matches nothing.
    const Case cases[] = {
        { " plan", { .title = std::string("My plan") }, true },
        { " plan", { .title = std::string("plan B") }, false },
        { "Resume", { .title = std::string("résumé") }, true },
        { "Resume", { .title = std::string("Notes"), .description = std::string("RESUME notes") }, true },
        { "notes", { .title = std::string("Notes") }, true },
        { "notes", { .title = std::nullopt, .description = std::nullopt }, false },
        { "zebra", { .title = std::string("Plan"), .description = std::string("none") }, false },
    };
    for (const auto& c : cases) {
        model->setSearchTerm(c.term);
        EXPECT_EQ(model->filter().value()->kind(), QVSearchViewModel::kSearchFilterKind);
        EXPECT_EQ(matches(c.kevra), c.match) << "'" << c.term << "' in " << c.kevra.title.value_or("(none)");
    }
}

TEST_F(SearchViewModelTest, TheInputFilterWaitsWhileATermIsActive)
{
    model->setSearchTerm(std::string("plan"));
    auto search = model->filter().value();
    // The new input filter is stored but not published, so the same search filter object stays in
    // place. It shows up only after the clear command has removed the term.
    model->setInputFilter(sidebar);
    EXPECT_EQ(model->filter().value(), search);
    EXPECT_TRUE(receive(model->clearSearchCommand()->execute()).completed);
    EXPECT_FALSE(model->searchTerm().value());
    EXPECT_EQ(model->filter().value(), sidebar);
}

TEST_F(SearchViewModelTest, TheInfoModeFollowsTheCountDuringASearch)
{
    std::vector<unsigned> modes;
    auto subscription = model->listInfoMode().changes().subscribe([&](unsigned mode) { modes.push_back(mode); });
    model->setSearchTerm(std::string("pl"));
    model->setFilteredKevrasCount(0);
    model->setFilteredKevrasCount(3);
    model->setFilteredKevrasCount(3);
    model->setSearchTerm(std::string(" "));
    // Five inputs give five entries: the term "pl" gives 1 with no count set yet, count 0 gives 1,
    // count 3 gives 2 both times, and the blank term gives 0.
    EXPECT_EQ(modes, (std::vector<unsigned> { 1u, 1u, 2u, 2u, 0u })) << "every input recomputes, equal results included";
    // The subscriber writes to a local vector, while the model belongs to the fixture and outlives
    // this function, so the subscription ends here.
    subscription.dispose();
}

TEST(SearchViewModelCreation, NeedsALoginManager)
{
    EXPECT_THROW(QVSearchViewModel::create(nullptr), platform::base::AssertionFailure);
}

} // namespace
