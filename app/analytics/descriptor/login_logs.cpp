/*
 * Registers the listeners that turn login hooks into log entries: link and button presses, sign-in
 * starts and outcomes, filled fields and session renewals. The listeners hold the descriptor
 * weakly, so a registered hook does not keep it alive. Fixed entries are put together during
 * set-up, while those that depend on an error, a field's validity or earlier renewals are
 * completed when the hook fires. The renewal listeners share one flag on the descriptor, which
 * tells the first renewal from later ones.
 */
#include "hook_arguments.h"

#include <app/analytics/log_descriptor.h>

#include <app/accounts/login_manager.h>
#include <app/accounts/ui/login_view_controller.h>
#include <app/accounts/ui/login_view_model.h>

using platform::base::HookArguments;

void QVLogDescriptor::setUpLoginLogs()
{
    // Set before the renewal listeners exist, so the first renewal they hear finds it true.
    m_firstSilentAuthentication = true;
    auto weak = weakSelf();
    // These three hold functions, not values: each call below makes a fresh field for its own
    // entry.
    auto user = QVObjectLogField::userValue;
    auto login = QVActionLogField::loginValue;
    auto dialog = QVTriggerLogField::loginDialogValue;
    struct Fixed {
        const char* point;
        std::vector<QVLogFieldBase> fields;
    };
    // The log-in commands log the press, then the sign-in's start.
    for (auto& fixed : std::vector<Fixed> {
             { QVLoginViewModel::kSignUpCommandHook, { QVActionLogField::openValue(), QVObjectLogField::signUpNowLinkValue(), QVTriggerLogField::clickValue() } },
             { QVLoginViewModel::kPrivacyCommandHook, { QVActionLogField::openValue(), QVObjectLogField::privacyLinkValue(), QVTriggerLogField::clickValue() } },
             { QVLoginViewModel::kLoginCommandHook, { QVActionLogField::confirmValue(), QVObjectLogField::loginButtonValue(), QVTriggerLogField::buttonValue() } },
             { QVLoginViewModel::kFacebookLoginCommandHook,
                 { QVActionLogField::confirmValue(), QVObjectLogField::loginFacebookValue(), QVTriggerLogField::buttonValue() } },
             { QVLoginViewModel::kLoginCommandHook,
                 { login(), user(), dialog(), QVAuthTypeLogField::kevraAuthValue(), QVStatusLogField::startedValue() } },
             { QVLoginViewModel::kDidLogInSuccessfulyHook,
                 { login(), user(), dialog(), QVAuthTypeLogField::kevraAuthValue(), QVStatusLogField::successfulValue() } },
             { QVLoginViewModel::kFacebookLoginCommandHook,
                 { login(), user(), dialog(), QVAuthTypeLogField::facebookAuthValue(), QVStatusLogField::startedValue() } },
             { QVLoginViewModel::kDidLogInWithFacebookSuccessfulyHook,
                 { login(), user(), dialog(), QVAuthTypeLogField::facebookAuthValue(), QVStatusLogField::successfulValue() } },
         }) {
        // The two log-in command hooks each stand in two rows, so each gets two listeners and one
        // press gives two entries. The table is a temporary, so a listener takes its row's fields
        // with it.
        listen(true, fixed.point, [weak, fields = std::move(fixed.fields)](const HookArguments&) { logFields(weak, fields); });
    }
    struct Failure {
        const char* point;
        QVLogFieldBase authType;
    };
    for (const auto& failure : { Failure { QVLoginViewModel::kDidFailToLogInWithErrorHook, QVAuthTypeLogField::kevraAuthValue() },
             Failure { QVLoginViewModel::kDidFailToLogInWithFacebookWithErrorHook, QVAuthTypeLogField::facebookAuthValue() } }) {
        // The error is known only when the hook fires, so the entry is built here, with its error
        // code made from the text of argument 0. The listener outlives the list of failures and so
        // keeps its own copy of authType.
        listen(true, failure.point, [weak, authType = failure.authType](const HookArguments& arguments) {
            logFields(weak, { QVActionLogField::loginValue(), QVObjectLogField::userValue(), QVTriggerLogField::loginDialogValue(), authType,
                                QVStatusLogField::failedValue(),
                                QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 0)) });
        });
    }
    // A field the user left is logged only while its value is valid.
    struct Field {
        const char* point;
        QVLogFieldBase object;
        // Points at a member of Components instead of holding the function itself, so the check is
        // looked up on the live descriptor when editing ends.
        std::function<bool()> QVLogDescriptor::Components::*valid;
    };
    for (const auto& field : { Field { QVLoginViewController::kUsernameDidEndEditingHook, QVObjectLogField::loginEmailValue(),
                                   &Components::isUsernameValid },
             Field { QVLoginViewController::kPasswordDidEndEditingHook, QVObjectLogField::loginPasswordValue(), &Components::isPasswordValid } }) {
        listen(false, field.point, [weak, field](const HookArguments&) {
            auto self = weak.lock();
            if (!self)
                return;
            const auto& valid = self->m_components.*field.valid;
            // An unset check counts as not valid, since calling an empty std::function would
            // throw. The entry names the field that was filled, not what was typed.
            if (valid && valid())
                logFields(weak, { QVActionLogField::fillValue(), field.object, QVTriggerLogField::keyboardValue() });
        });
    }

    // Session renewals: the first to end after launch is the silent sign-in, with the user's
    // own method; later ones are the machine's.
    enum class Renewal { started, successful, failed };
    auto renewal = [weak](Renewal phase, const HookArguments& arguments) {
        auto self = weak.lock();
        if (!self)
            return;
        auto status = phase == Renewal::started  ? QVStatusLogField::startedValue()
            : phase == Renewal::successful       ? QVStatusLogField::successfulValue()
                                                 : QVStatusLogField::failedValue();
        // A start only reads the flag, while an end reads and clears it in one step, so both
        // halves of the first renewal are described alike. For example, started sees true, failed
        // takes true and leaves false, and the next started is logged as the machine's. Clearing
        // it at the start would turn the first outcome into a machine entry.
        bool first = phase == Renewal::started ? self->m_firstSilentAuthentication.load() : self->m_firstSilentAuthentication.exchange(false);
        auto entry = self->baseLogEntry().logEntryByAddingFields({ QVActionLogField::loginValue(), QVObjectLogField::userValue(),
            QVTriggerLogField::silentValue(), QVAuthTypeLogField::kevraAuthValue(), status });
        if (first) {
            // The method is read as the entry is made; any method but Facebook keeps the kevra
            // type set above.
            if (self->collaborators().loginManager->loginMethod().value() == QVLoginMethodFacebook)
                entry = entry.logEntryByUpdatingField(QVAuthTypeLogField::facebookAuthValue());
        } else {
            entry = entry.logEntryByUpdatingFields({ QVActionLogField::authValue(), QVObjectLogField::userValue(), QVTriggerLogField::machineValue(),
                QVAuthTypeLogField::machineAuthValue(), status });
        }
        if (phase == Renewal::failed)
            entry = entry.logEntryByAddingField(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 0)));
        self->logger()->log(entry);
    };
    listen(true, QVLoginManager::kForceReauthenticationHook, [renewal](const HookArguments& arguments) { renewal(Renewal::started, arguments); });
    listen(true, QVLoginManager::kReauthenticationWasSuccessfulHook,
        [renewal](const HookArguments& arguments) { renewal(Renewal::successful, arguments); });
    listen(true, QVLoginManager::kReauthenticationFailedWithErrorHook, [renewal](const HookArguments& arguments) { renewal(Renewal::failed, arguments); });
}
