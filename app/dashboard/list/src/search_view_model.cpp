/*
 * Turns the typed search term into a filter over kevras and into the mode shown above or beside
 * the list. A new term rebuilds the search filter, and a change of that filter or of the input
 * filter then selects the effective one, with the search filter taking precedence. The info mode
 * follows from the term and the count of filtered kevras. The constructor wires all of this as
 * subscriptions, so the methods are not called from elsewhere in this code.
 */
#include <app/dashboard/list/search_view_model.h>

#include <app/foundation/values/text_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>

using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// A term of blanks only counts as no search, just like a missing one.
bool isSearching(const std::optional<std::string>& term) { return term && !qv_trim(*term).empty(); }

bool contains(const std::optional<std::string>& text, const std::string& term)
{
    return text && platform::foundation::containsIgnoringCaseAndDiacritics(*text, term);
}

} // namespace

std::shared_ptr<QVSearchViewModel> QVSearchViewModel::create(std::shared_ptr<QVLoginManagerProtocol> loginManager)
{
    KEVRA_ASSERT(loginManager != nullptr, "aLoginManager");
    auto model = std::make_shared<QVSearchViewModel>(std::move(loginManager));
    std::weak_ptr<QVSearchViewModel> weak = model;
    // The model owns this command, so the handler holds the model weakly; a strong pointer would
    // form a cycle and keep both alive.
    model->m_clearSearchCommand = ClearSearchCommand::create([weak](const Unit&) {
        if (auto self = weak.lock())
            self->setSearchTerm(std::nullopt);
        return Signal<Unit>::empty();
    });
    return model;
}

QVSearchViewModel::QVSearchViewModel(std::shared_ptr<QVLoginManagerProtocol> loginManager) : m_loginManager(std::move(loginManager))
{
    // The properties live as long as this object, which ends the subscriptions in its destructor.
    m_subscriptions.add(m_searchTerm.signal().subscribe([this](const std::optional<std::string>& term) {
        m_searchFilter.setValue(searchFilterForTerm(term));
    }));
    m_subscriptions.add(m_searchFilter.changes().subscribe([this](const FilterPtr&) { updateFilter(); }));
    m_subscriptions.add(m_inputFilter.changes().subscribe([this](const FilterPtr&) { updateFilter(); }));
    // The two subscriptions above report later changes, so the starting filter is set here.
    updateFilter();
    m_subscriptions.add(m_filteredKevrasCount.changes().subscribe([this](std::size_t) { updateListInfoMode(); }));
    m_subscriptions.add(m_searchTerm.changes().subscribe([this](const std::optional<std::string>&) { updateListInfoMode(); }));
    m_subscriptions.add(m_inputFilter.changes().subscribe([this](const FilterPtr&) { updateListInfoMode(); }));
    updateListInfoMode();
}

QVSearchViewModel::~QVSearchViewModel() { m_subscriptions.dispose(); }

QVSearchViewModel::FilterPtr QVSearchViewModel::searchFilterForTerm(const std::optional<std::string>& term)
{
    if (!isSearching(term))
        return nullptr;
    // The term as typed: a leading blank is searched for too.
    return QVKevraFilter::filterWithKindBlock(kSearchFilterKind, [needle = *term](const QVKevra& kevra) {
        const auto& descriptor = kevra.descriptor();
        return descriptor && (contains(descriptor->title(), needle) || contains(descriptor->description(), needle));
    });
}

void QVSearchViewModel::updateFilter()
{
    auto search = m_searchFilter.value();
    m_filter.setValue(search ? search : m_inputFilter.value());
}

void QVSearchViewModel::updateListInfoMode()
{
    // The term is tested first: without one the count has no say. With a term, a count of 0 gives
    // NoMatches and 3 gives Matches.
    if (!isSearching(m_searchTerm.value()))
        m_listInfoMode.setValue(QVListInfoModeNoSearch);
    else
        m_listInfoMode.setValue(m_filteredKevrasCount.value() == 0 ? QVListInfoModeNoMatches : QVListInfoModeMatches);
}
