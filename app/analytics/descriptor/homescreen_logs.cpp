#include "hook_arguments.h"

#include <app/analytics/log_descriptor.h>

#include <app/library/kevra.h>
#include <app/library/kevra_manager.h>

#include <platform/ui/application.h>

using platform::base::HookArguments;

namespace {

// The selector the list view controller fires once it has made its alert controller.
constexpr const char* kDidMakeListAlertController = "didMakeListAlertController:";

std::optional<QVKevraDescriptor> kevraDescriptorArgument(const HookArguments& arguments)
{
    if (const auto* kevra = qv_hook_arguments::argument<std::shared_ptr<const QVKevra>>(arguments, 0); kevra && *kevra)
        return (*kevra)->descriptor();
    if (const auto* descriptor = qv_hook_arguments::argument<QVKevraDescriptor>(arguments, 0))
        return *descriptor;
    return std::nullopt;
}

} // namespace

void QVLogDescriptor::logKevraEntry(std::vector<QVLogFieldBase> fields, const QVKevraDescriptor& descriptor, bool extended)
{
    if (extended) {
        if (auto view = currentView())
            fields.push_back(*view);
    }
    auto kevraFields = logFieldsFromKevraDescriptor(descriptor, extended);
    fields.insert(fields.end(), kevraFields.begin(), kevraFields.end());
    logger()->log(baseLogEntry().logEntryByAddingFields(fields));
}

void QVLogDescriptor::setUpHomescreenLogs()
{
    auto weak = weakSelf();
    auto machine = QVTriggerLogField::machineValue;
    // The refresh command logs "button" whoever runs it.
    if (auto factory = m_components.listCommandFactory.lock()) {
        logBefore("refreshCommand", factory, { QVActionLogField::refreshValue(), QVObjectLogField::kevraListValue(), QVTriggerLogField::buttonValue() });
    }

    // The kevra manager's fetch cycle, reloads and document operations fire fixed points.
    struct Fixed {
        const char* point;
        std::vector<QVLogFieldBase> fields;
    };
    for (auto& fixed : std::vector<Fixed> {
             { QVKevraManager::kDidBeginFetchCycleHook,
                 { QVActionLogField::refreshValue(), QVObjectLogField::kevraListValue(), machine(), QVStatusLogField::startedValue() } },
             { QVKevraManager::kDidEndFetchCycleHook,
                 { QVActionLogField::refreshValue(), QVObjectLogField::kevraListValue(), machine(), QVStatusLogField::successfulValue() } },
             { QVKevraManager::kDidStartLocalRefreshHook,
                 { QVActionLogField::loadValue(), QVObjectLogField::kevraListLocalValue(), machine(), QVStatusLogField::startedValue() } },
             { QVKevraManager::kDidFinishLocalRefreshHook,
                 { QVActionLogField::loadValue(), QVObjectLogField::kevraListLocalValue(), machine(), QVStatusLogField::successfulValue() } },
         }) {
        bool endOfCycle = std::string(fixed.point) == QVKevraManager::kDidEndFetchCycleHook;
        listen(true, fixed.point, [weak, fields = std::move(fixed.fields), endOfCycle](const HookArguments&) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            auto line = fields;
            // A cycle that lost a page did not succeed.
            if (endOfCycle && self->m_fetchCycleFailed.exchange(false))
                line.back() = QVStatusLogField::failedValue();
            logFields(weak, std::move(line));
        });
    }
    listen(true, QVKevraManager::kDidBeginFetchCycleHook, [weak](const HookArguments&) {
        if (auto self = weak.lock())
            self->m_fetchCycleFailed = false;
    });
    struct Page {
        const char* point;
        QVLogFieldBase status;
        bool failed;
    };
    for (const auto& page : { Page { QVKevraManager::kDidStartRemoteRefreshHook, QVStatusLogField::startedValue(), false },
             Page { QVKevraManager::kDidFinishRemoteRefreshHook, QVStatusLogField::successfulValue(), false },
             Page { QVKevraManager::kDidFailRemoteRefreshHook, QVStatusLogField::failedValue(), true } }) {
        listen(true, page.point, [weak, status = page.status, failed = page.failed](const HookArguments& arguments) {
            auto self = weak.lock();
            if (!self)
                return;
            auto offset = qv_hook_arguments::integerArgument(arguments, 0).value_or(0);
            std::vector<QVLogFieldBase> fields { QVActionLogField::downloadValue(), QVObjectLogField::kevraListValue(),
                QVTriggerLogField::machineValue(), status, QVOffsetLogField::logFieldWithOffset(offset > 0 ? static_cast<std::uint64_t>(offset) : 0) };
            if (failed) {
                self->m_fetchCycleFailed = true;
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 1)));
            }
            logFields(weak, std::move(fields));
        });
    }
    struct Operation {
        const char* point;
        QVLogFieldBase action;
        QVLogFieldBase object;
        QVLogFieldBase status;
        bool failed;
    };
    auto started = QVStatusLogField::startedValue;
    auto successful = QVStatusLogField::successfulValue;
    auto failed = QVStatusLogField::failedValue;
    auto del = QVActionLogField::deleteValue;
    auto rename = QVActionLogField::renameValue;
    auto sync = QVActionLogField::syncValue;
    auto copy = QVActionLogField::makeACopyValue;
    auto kevra = QVObjectLogField::kevraValue;
    auto remote = QVObjectLogField::remoteKevraValue;
    auto title = QVObjectLogField::kevraTitleChangeValue;
    for (const auto& operation : std::vector<Operation> {
             { QVKevraManager::kDidStartLocalDeleteHook, del(), kevra(), started(), false },
             { QVKevraManager::kDidFinishLocalDeleteHook, del(), kevra(), successful(), false },
             { QVKevraManager::kDidFailLocalDeleteHook, del(), kevra(), failed(), true },
             { QVKevraManager::kDidStartRemoteDeleteHook, del(), remote(), started(), false },
             { QVKevraManager::kDidFinishRemoteDeleteHook, del(), remote(), successful(), false },
             { QVKevraManager::kDidFailRemoteDeleteHook, del(), remote(), failed(), true },
             { QVKevraManager::kDidStartLocalRenameHook, rename(), kevra(), started(), false },
             { QVKevraManager::kDidFinishLocalRenameHook, rename(), kevra(), successful(), false },
             { QVKevraManager::kDidFailLocalRenameHook, rename(), kevra(), failed(), true },
             { QVKevraManager::kDidStartRemoteRenameHook, sync(), title(), started(), false },
             { QVKevraManager::kDidFinishRemoteRenameHook, sync(), title(), successful(), false },
             { QVKevraManager::kDidFailRemoteRenameHook, sync(), title(), failed(), true },
             { QVKevraManager::kDidStartDuplicatingHook, copy(), kevra(), started(), false },
             { QVKevraManager::kDidFinishDuplicatingHook, copy(), kevra(), successful(), false },
             { QVKevraManager::kDidFailDuplicatingHook, copy(), kevra(), failed(), true },
         }) {
        listen(true, operation.point, [weak, operation](const HookArguments& arguments) {
            auto self = weak.lock();
            auto descriptor = kevraDescriptorArgument(arguments);
            if (!self || !descriptor)
                return;
            std::vector<QVLogFieldBase> fields { operation.action, operation.object, QVTriggerLogField::machineValue(), operation.status };
            if (operation.failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 1)));
            // The manager fires from its own queue: basic fields only, nothing of the UI.
            self->logKevraEntry(std::move(fields), *descriptor, false);
        });
    }

    // The card actions of the list view controller.
    if (auto list = m_components.listViewController.lock()) {
        struct Action {
            const char* selector;
            QVLogFieldBase action;
            QVLogFieldBase object;
            QVLogFieldBase trigger;
            bool extended;
        };
        auto menu = QVObjectLogField::rightClickMenuValue;
        auto fromMenu = QVTriggerLogField::rightClickMenuValue;
        for (const auto& action : std::vector<Action> {
                 { "willShowContextMenuForKevra:", QVActionLogField::openValue(), menu(), QVTriggerLogField::thumbnailValue(), true },
                 { "didDismissContextMenuForKevra:", QVActionLogField::closeValue(), menu(), QVTriggerLogField::thumbnailValue(), true },
                 { "didSelectDeleteForKevra:", del(), kevra(), fromMenu(), true },
                 { "didSelectRenameForKevra:", rename(), kevra(), fromMenu(), true },
                 { "didClickRenameForKevra:", rename(), kevra(), QVTriggerLogField::clickValue(), false },
                 { "didCancelRenameForKevra:withReason:", QVActionLogField::cancelValue(), title(), QVTriggerLogField::keyboardValue(), true },
                 { "didSelectMakeACopyForKevra:", copy(), kevra(), fromMenu(), true },
                 { "didSelectExportToPortableForKevra:", QVActionLogField::exportValue(), QVObjectLogField::portableKevraValue(), fromMenu(), true },
                 { "didSelectSaveToKvbForKevra:", QVActionLogField::exportValue(), QVObjectLogField::kvbValue(), fromMenu(), true },
                 { "didSelectShareForKevra:", QVActionLogField::shareValue(), kevra(), fromMenu(), true },
                 { "didSelectAddToFolderForKevra:", QVActionLogField::addToFolderValue(), kevra(), fromMenu(), true },
             }) {
            logBlockWithArgs(action.selector, list, HookPosition::before, [weak, action](const HookArguments& arguments) {
                auto self = weak.lock();
                auto descriptor = kevraDescriptorArgument(arguments);
                if (self && descriptor)
                    self->logKevraEntry({ action.action, action.object, action.trigger }, *descriptor, action.extended);
            });
        }
        logBlockWithArgs("didConfirmRenameForKevra:withReason:", list, HookPosition::before, [weak](const HookArguments& arguments) {
            auto self = weak.lock();
            auto descriptor = kevraDescriptorArgument(arguments);
            if (!self || !descriptor)
                return;
            // Reason 1 is Return; anything else a click outside the title.
            bool keyboard = qv_hook_arguments::integerArgument(arguments, 1) == 1;
            self->logKevraEntry({ QVActionLogField::saveValue(), QVObjectLogField::kevraTitleChangeValue(),
                                    keyboard ? QVTriggerLogField::keyboardValue() : QVTriggerLogField::clickOutsideValue() },
                *descriptor, true);
        });
        // The alert controller comes with the list's view: hooked now if it is there, else
        // when the list reports it made one; only ever once.
        if (list->firesSelector(kDidMakeListAlertController)) {
            logBlockWithArgs(kDidMakeListAlertController, list, HookPosition::after, [weak](const HookArguments& arguments) {
                const auto* controller = qv_hook_arguments::argument<std::shared_ptr<QVHookable>>(arguments, 0);
                auto self = weak.lock();
                if (self && controller && *controller)
                    self->setUpHomescreenLogsWithListAlertController(*controller);
            });
        }
        if (m_components.listAlertController) {
            if (auto controller = m_components.listAlertController())
                setUpHomescreenLogsWithListAlertController(controller);
        }
    }

    // The main menu lives on the application delegate, set before the descriptor is made.
    if (auto delegate = std::dynamic_pointer_cast<QVHookable>(platform::ui::Application::shared()->delegate()))
        setUpHomescreenLogsWithAppDelegate(delegate);
}

void QVLogDescriptor::setUpHomescreenLogsWithListAlertController(const std::shared_ptr<QVHookable>& alertController)
{
    if (!alertController || m_alertControllerHooked.exchange(true))
        return;
    auto weak = weakSelf();
    auto conflict = [weak](const HookArguments& arguments, QVLogFieldBase action, QVLogFieldBase object) {
        auto self = weak.lock();
        auto descriptor = kevraDescriptorArgument(arguments);
        if (self && descriptor)
            self->logKevraEntry({ std::move(action), std::move(object), QVTriggerLogField::buttonValue() }, *descriptor, true);
    };
    logBlockWithArgs("willShowConflictResolutionDialogForKevra:", alertController, HookPosition::before, [conflict](const HookArguments& arguments) {
        conflict(arguments, QVActionLogField::openConflictOptionsValue(), QVObjectLogField::kevraValue());
    });
    logBlockWithArgs("didCancelConflictResolutionForKevra:", alertController, HookPosition::before, [conflict](const HookArguments& arguments) {
        conflict(arguments, QVActionLogField::cancelConflictOptionsValue(), QVObjectLogField::kevraValue());
    });
    logBlockWithArgs("didInvokeConflictResolutionForKevra:withStrategy:", alertController, HookPosition::before,
        [conflict](const HookArguments& arguments) {
            // 0 keeps both versions, 1 the online one, 2 the local one.
            auto strategy = qv_hook_arguments::integerArgument(arguments, 1).value_or(0);
            auto action = strategy == 1 ? QVActionLogField::selectOnlineValue()
                : strategy == 2         ? QVActionLogField::selectLocalValue()
                                        : QVActionLogField::selectBothValue();
            conflict(arguments, std::move(action), QVObjectLogField::optionsConflictValue());
        });
}

void QVLogDescriptor::setUpHomescreenLogsWithAppDelegate(const std::shared_ptr<QVHookable>& appDelegate)
{
    if (!appDelegate || !appDelegate->firesSelector("didSelectCreateKevraFromMenu"))
        return;
    logBefore("didSelectCreateKevraFromMenu", appDelegate,
        { QVActionLogField::createValue(), QVObjectLogField::kevraValue(), QVTriggerLogField::mainMenuValue() });
}
