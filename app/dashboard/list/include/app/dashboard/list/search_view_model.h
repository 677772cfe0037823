#pragma once

#include <app/dashboard/list/list_item.h>

#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

enum QVListInfoMode : unsigned { QVListInfoModeNoSearch = 0, QVListInfoModeNoMatches = 1, QVListInfoModeMatches = 2 };

// Turns the dashboard's search term into the list's filter and tells whether a search is
// active and found anything. A search looks at titles and descriptions only, ignoring case
// and diacritics, with the term exactly as typed; while it is active the filter chosen in
// the sidebar is not applied. Every input change recomputes, equal results included. Main thread.
class QVSearchViewModel final {
public:
    using FilterPtr = std::shared_ptr<QVKevraFilter>;
    using ClearSearchCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

    static constexpr unsigned kSearchFilterKind = 0;

    // The login manager is required ("aLoginManager").
    static std::shared_ptr<QVSearchViewModel> create(std::shared_ptr<QVLoginManagerProtocol> loginManager);
    ~QVSearchViewModel();

    const platform::reactive::Property<std::optional<std::string>>& searchTerm() const { return m_searchTerm; }
    void setSearchTerm(const std::optional<std::string>& term) { m_searchTerm.setValue(term); }
    const platform::reactive::Property<FilterPtr>& inputFilter() const { return m_inputFilter; }
    void setInputFilter(const FilterPtr& filter) { m_inputFilter.setValue(filter); }
    const platform::reactive::Property<std::size_t>& filteredKevrasCount() const { return m_filteredKevrasCount; }
    void setFilteredKevrasCount(std::size_t count) { m_filteredKevrasCount.setValue(count); }
    const platform::reactive::Property<std::size_t>& totalKevrasCount() const { return m_totalKevrasCount; }
    void setTotalKevrasCount(std::size_t count) { m_totalKevrasCount.setValue(count); }

    // The search filter while a term is given, else the input filter (which may be none).
    const platform::reactive::Property<FilterPtr>& filter() const { return m_filter; }
    const platform::reactive::Property<unsigned>& listInfoMode() const { return m_listInfoMode; }
    // Clears the search term.
    const std::shared_ptr<ClearSearchCommand>& clearSearchCommand() const { return m_clearSearchCommand; }
    const std::shared_ptr<QVLoginManagerProtocol>& loginManager() const { return m_loginManager; }

    // The filter of a term; none for a blank or absent term.
    static FilterPtr searchFilterForTerm(const std::optional<std::string>& term);

    explicit QVSearchViewModel(std::shared_ptr<QVLoginManagerProtocol> loginManager);

private:
    void updateFilter();
    void updateListInfoMode();

    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    platform::reactive::Property<std::optional<std::string>> m_searchTerm;
    platform::reactive::Property<FilterPtr> m_inputFilter;
    platform::reactive::Property<std::size_t> m_filteredKevrasCount { 0 };
    platform::reactive::Property<std::size_t> m_totalKevrasCount { 0 };
    platform::reactive::Property<FilterPtr> m_searchFilter;
    platform::reactive::Property<FilterPtr> m_filter;
    platform::reactive::Property<unsigned> m_listInfoMode { QVListInfoModeNoSearch };
    std::shared_ptr<ClearSearchCommand> m_clearSearchCommand;
    platform::reactive::CompositeDisposable m_subscriptions;
};
