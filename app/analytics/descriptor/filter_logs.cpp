#include "hook_arguments.h"

#include <app/analytics/log_descriptor.h>

#include <map>

using platform::base::HookArguments;

namespace {

// Icon ids of the sidebar's list locations and of its own- and shared-kevras filters.
constexpr unsigned kSyncedLocationIconID = 1;
constexpr unsigned kLocalLocationIconID = 2;
constexpr std::int64_t kOwnKevrasFilterIconID = 5;
constexpr std::int64_t kSharedKevrasFilterIconID = 6;
// The list info mode of a search that is shown and has matches.
constexpr unsigned kSearchWithResultsMode = 2;

} // namespace

std::optional<QVLogFieldBase> QVLogDescriptor::currentView() const
{
    if (m_components.listInfoMode && m_components.listInfoMode() == kSearchWithResultsMode)
        return QVViewLogField::searchValue();
    auto icon = m_components.selectedSidebarIconID ? m_components.selectedSidebarIconID() : std::nullopt;
    if (icon == kLocalLocationIconID)
        return QVViewLogField::localValue();
    if (icon == kSyncedLocationIconID)
        return QVViewLogField::syncedValue();
    return std::nullopt;
}

void QVLogDescriptor::setUpFilterLogs()
{
    auto sidebar = m_components.sidebarViewModel.lock();
    auto list = m_components.listViewController.lock();
    auto weak = weakSelf();
    auto count = [weak](bool filtered) -> std::uint64_t {
        auto self = weak.lock();
        if (!self)
            return 0;
        const auto& reader = filtered ? self->m_components.filteredKevrasCount : self->m_components.totalCount;
        return reader ? reader() : 0;
    };
    if (sidebar) {
        // The first display of the synced list comes with its first selection only.
        auto firstDisplay = std::make_shared<std::atomic<bool>>(true);
        logBlockWithArgs("didSelectSyncedKevrasItem", sidebar, HookPosition::before,
            [weak, count, firstDisplay](const HookArguments&) {
                if (firstDisplay->exchange(false)) {
                    logFields(weak, { QVActionLogField::displayValue(), QVObjectLogField::kevraListValue(), QVTriggerLogField::machineValue(),
                                        QVSelectedFilterLogField::noneValue(), QVViewLogField::syncedValue(),
                                        QVNumberOfKevrasLogField::logFieldWithCount(count(false)) });
                }
                logFields(weak, { QVActionLogField::selectValue(), QVObjectLogField::sidebarValue(), QVTriggerLogField::clickValue(),
                                    QVViewLogField::syncedValue(), QVSelectedFilterLogField::logFieldWithFilterName(kQVLogFieldNoneValue) });
            });
        logBlockWithArgs("didSelectLocalKevrasItem", sidebar, HookPosition::before, [weak](const HookArguments&) {
            logFields(weak, { QVActionLogField::selectValue(), QVObjectLogField::sidebarValue(), QVTriggerLogField::clickValue(),
                                QVViewLogField::localValue(), QVSelectedFilterLogField::logFieldWithFilterName(kQVLogFieldNoneValue) });
        });
        logBlockWithArgs("didSelectKevraFilterWithKind", sidebar, HookPosition::before,
            [weak, count](const HookArguments& arguments) {
                auto kind = qv_hook_arguments::integerArgument(arguments, 0);
                const char* name = kind == kOwnKevrasFilterIconID ? "owned" : kind == kSharedKevrasFilterIconID ? "shared" : "all";
                logFields(weak, { QVActionLogField::displayValue(), QVObjectLogField::kevraListValue(), QVTriggerLogField::machineValue(),
                                    QVViewLogField::syncedValue(), QVNumberOfKevrasLogField::logFieldWithCount(count(true)),
                                    QVSelectedFilterLogField::logFieldWithFilterName(name) });
            });
    }
    if (!list)
        return;
    logBlock("didFocusSearchField", list, HookPosition::before, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<QVLogFieldBase> fields { QVActionLogField::startValue(), QVObjectLogField::searchValue(), QVTriggerLogField::clickValue() };
        if (auto view = self->currentView())
            fields.push_back(*view);
        logFields(weak, std::move(fields));
    });
    logBlockWithArgs("didDisplaySearchResultsForQuery:", list, HookPosition::before, [weak, count](const HookArguments& arguments) {
        const auto* query = qv_hook_arguments::stringArgument(arguments, 0);
        logFields(weak, { QVActionLogField::displayValue(), QVObjectLogField::searchResultsValue(), QVTriggerLogField::machineValue(),
                            QVViewLogField::searchValue(), QVNumberOfKevrasLogField::logFieldWithCount(count(true)),
                            QVSelectedFilterLogField::logFieldWithFilterName(query ? *query : std::string()) });
    });
    logBefore("didNavigateBackFromSearchResults", list,
        { QVActionLogField::clearValue(), QVObjectLogField::searchResultsValue(), QVTriggerLogField::buttonValue(), QVViewLogField::searchValue() });
    logBlockWithArgs("didClearSearchFieldWithReason:", list, HookPosition::before, [weak](const HookArguments& arguments) {
        // Reason 0 is the field's clear button; any other, Escape.
        bool clearButton = qv_hook_arguments::integerArgument(arguments, 0).value_or(0) == 0;
        logFields(weak, { QVActionLogField::clearValue(), QVObjectLogField::searchResultsValue(),
                            clearButton ? QVTriggerLogField::searchFieldXValue() : QVTriggerLogField::keyboardValue(),
                            QVViewLogField::searchValue() });
    });
}
