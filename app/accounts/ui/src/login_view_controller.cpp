/*
 * Connects the login screen's views to the login view model. viewDidLoad subscribes the views to
 * the model's properties and commands, with delivery on the main thread, while the text field
 * delegate methods carry typing back to the model. Appearing resets the model, leaves full screen
 * if need be and then sizes the window and fades the form in. A sign-in fades the form out,
 * resizes the window and then tells the delegate. Subscriptions hold the controller or its views
 * weakly, so they do not keep the screen alive.
 */
#include <app/accounts/ui/login_view_controller.h>

#include <platform/base/hooks.h>

#include "command_binding.h"

#include "interface_helpers.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/view_geometry.h>
#include <app/foundation/ui/window_geometry.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/notification_center.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/layer.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;
using qv_accounts_ui::localized;
using platform::reactive::Unit;

namespace {

// The action sent for Escape; the window answers it while a sign-in runs.
constexpr const char* kCancelAction = "cancelOperation:";

ui::AttributedString placeholder(const std::string& key)
{
    ui::TextAttributes attributes;
    attributes.foregroundColor = qv_textFieldPlaceholderTextColor();
    attributes.font = qv_uiFontOfSize(13);
    return ui::AttributedString(localized(key), attributes);
}

void lineBox(ui::Box& box, const ui::Color& color)
{
    box.setBoxType(ui::BoxType::Custom);
    box.setBorderWidth(1);
    box.setBorderColor(color);
}

} // namespace

std::shared_ptr<QVLoginViewController> QVLoginViewController::create(std::shared_ptr<QVLoginViewModel> loginViewModel,
    std::shared_ptr<QVOSXPreferencesController> osxPreferencesController)
{
    return std::make_shared<QVLoginViewController>(std::move(loginViewModel), std::move(osxPreferencesController));
}

QVLoginViewController::QVLoginViewController(std::shared_ptr<QVLoginViewModel> loginViewModel,
    std::shared_ptr<QVOSXPreferencesController> osxPreferencesController)
    : ui::ViewController(kInterfaceName)
    , m_loginViewModel(std::move(loginViewModel))
    , m_osxPreferencesController(std::move(osxPreferencesController))
{
    KEVRA_ASSERT(m_loginViewModel, "aLoginVM");
    KEVRA_ASSERT(m_osxPreferencesController, "aPrefsController");
    // The builder must be registered before the view is first loaded under kInterfaceName.
    QVRegisterLoginInterfaces();
}

QVLoginViewController::~QVLoginViewController()
{
    m_bindings.dispose();
    m_fullScreenExit.dispose();
    // The handler sits on the window, which may outlive this controller, so it is taken off here.
    setEscapeEndsSignIn(false);
}

bool QVLoginViewController::isAlternateLoginEnabled() const
{
    // The kind of the application decides this, so it does not change while the screen is in use.
    return qv_kind() == QVKindClassic;
}

// Runs once the builder has filled the outlets. The bindings made here last until the destructor
// disposes of them, not just while the screen is visible.
void QVLoginViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto& o = m_outlets;
    std::weak_ptr<QVLoginViewController> weak = weakAs<QVLoginViewController>();
    auto& vm = *m_loginViewModel;

    m_bindings.add(vm.migrationInProgress().signal().deliverOnMainThread().subscribe([weak](const bool& inProgress) {
        if (auto self = weak.lock())
            self->m_outlets.migrationProgressIndicator->setHidden(!inProgress);
    }));
    m_bindings.add(vm.migrationProgress().signal().deliverOnMainThread().subscribe([weak](const float& progress) {
        if (auto self = weak.lock())
            self->m_outlets.migrationProgressIndicator->setDoubleValue(progress);
    }));

    o.usernameField->setPlaceholderAttributedString(placeholder("loginView.usernameField.placeholder"));
    o.passwordField->setPlaceholderAttributedString(placeholder("loginView.passwordField.placeholder"));
    configureAlternateLoginFields();
    o.logInButton->setTitle(localized("loginView.logInButton.title"));
    o.forgotPasswordButton->setTitle(localized("loginView.forgotPasswordButton.title"));
    o.logInButton->setBackgroundColor(qv_blueButtonBackgroundColor());
    o.logInButton->setTextColor(ui::Color::white());
    o.usernameInvalidIcon->setAlphaValue(0.5);
    o.passwordInvalidIcon->setAlphaValue(0.5);
    o.forgotPasswordButton->setBackgroundColor(std::nullopt);
    o.forgotPasswordButton->setTextColor(qv_textFieldPlaceholderTextColor());
    qv_setAlignment(*o.forgotPasswordButton, ui::TextAlignment::Right);
    lineBox(*o.loginSeparatorLine, qv_textFieldPlaceholderTextColor());
    lineBox(*o.bottomSeparatorLine, qv_separatorLineColor());

    m_bindings.add(qv_bindControlToCommand<bool>(o.logInButton, vm.loginCommand()));
    m_bindings.add(qv_bindControlToCommand<bool>(o.facebookLogInButton, vm.facebookLoginCommand()));
    m_bindings.add(qv_bindControlToCommand<Unit>(o.forgotPasswordButton, vm.forgotPasswordCommand()));

    // Only the password sign-in fades the form; the Facebook one only disables it.
    m_bindings.add(vm.loginCommand()->executing().skip(1).distinctUntilChanged().deliverOnMainThread().subscribe([weak](const bool& executing) {
        auto self = weak.lock();
        // The animator is created at the end of viewDidLoad, so a value arriving earlier finds
        // none and is passed over.
        if (!self || !self->m_loginAnimator)
            return;
        // The first value was skipped above, so the idle state found on subscribing starts no
        // fade. After that, true fades the form out under the spinner and false brings it back.
        if (executing) {
            self->m_loginAnimator->animateFadeOut();
            self->startProgress();
        } else {
            self->m_loginAnimator->animateFadeIn();
            self->stopProgress();
        }
    }));
    // A value from either command counts as signed in, whether the bool is true or false. Errors
    // come by another signal and do not lead here.
    m_bindings.add(vm.loginCommand()->values().merge(vm.facebookLoginCommand()->values()).deliverOnMainThread().subscribe([weak](const bool&) {
        if (auto self = weak.lock())
            self->didLogIn();
    }));

    o.failureLabel->setStringValue("");
    m_bindings.add(vm.failureMessage().signal().deliverOnMainThread().subscribe([weak](const std::optional<std::string>& message) {
        if (auto self = weak.lock())
            self->m_outlets.failureLabel->setStringValue(message.value_or(""));
    }));

    // Binds one field to its text and to the form's enabled state. The lambda is called just
    // within viewDidLoad, so the plain this is valid; the subscriptions it makes capture the field
    // alone, and weakly.
    auto bindField = [this, weak](const std::shared_ptr<ui::TextField>& field, const platform::reactive::Property<std::optional<std::string>>& text) {
        std::weak_ptr<ui::TextField> weakField = field;
        m_bindings.add(text.signal().deliverOnMainThread().subscribe([weakField](const std::optional<std::string>& value) {
            auto field = weakField.lock();
            // An edit written back arrives here too; setting the same text again would move the insertion point.
            if (field && field->stringValue() != value.value_or(""))
                field->setStringValue(value.value_or(""));
        }));
        m_bindings.add(m_loginViewModel->isFormEnabled().signal().deliverOnMainThread().subscribe([weakField](const bool& enabled) {
            if (auto field = weakField.lock())
                field->setEnabled(enabled);
        }));
    };
    bindField(o.usernameField, vm.username());
    bindField(o.passwordField, vm.password());

    // Return has taken the keyboard from the fields by then, so the window itself answers.
    m_bindings.add(vm.isFormEnabled().signal().distinctUntilChanged().deliverOnMainThread().subscribe([weak](const bool& enabled) {
        if (auto self = weak.lock())
            self->setEscapeEndsSignIn(!enabled);
    }));

    // After the fields are enabled again (a disabled field takes no keyboard): the e-mail
    // field, or the password field with its text selected after a refused sign-in, so that
    // the corrected password typed at once replaces the wrong one.
    auto passwordRefused = std::make_shared<bool>(false);
    // The flag is shared by this subscription and the next one. A failed Facebook sign-in or a
    // cancelled one does not raise it, so those return the focus to the e-mail field.
    m_bindings.add(vm.loginCommand()->errors().deliverOnMainThread().subscribe([passwordRefused](const platform::base::Error&) {
        *passwordRefused = true;
    }));
    m_bindings.add(vm.isFormEnabled().signal().distinctUntilChanged().deliverOnMainThread().subscribe([weak, passwordRefused](const bool& enabled) {
        auto self = weak.lock();
        // With an account present the screen is about to close, so the focus is left where it is.
        if (!self || !enabled || self->m_loginViewModel->userAccount())
            return;
        // Reading the flag also clears it, so one refusal sends the focus to the password field
        // once.
        const bool refused = std::exchange(*passwordRefused, false);
        std::shared_ptr<ui::TextField> field = refused ? std::shared_ptr<ui::TextField>(self->m_outlets.passwordField)
                                                       : std::shared_ptr<ui::TextField>(self->m_outlets.usernameField);
        auto window = field->window();
        if (!window)
            return;
        // The field's own enabling arrives through a separate subscription. Enabling it here too
        // means the focus does not depend on which of the two is delivered first.
        field->setEnabled(true);
        if (window->makeFirstResponder(field) && refused)
            field->selectText();
    }));

    m_bindings.add(vm.showsAlertForUsername().signal().deliverOnMainThread().subscribe([weak](const bool& shows) {
        if (auto self = weak.lock())
            self->m_outlets.usernameInvalidIcon->setHidden(!shows);
    }));
    m_bindings.add(vm.showsAlertForPassword().signal().deliverOnMainThread().subscribe([weak](const bool& shows) {
        if (auto self = weak.lock())
            self->m_outlets.passwordInvalidIcon->setHidden(!shows);
    }));
    // The model sets a reference after a failed Facebook sign-in whose code has a matching pane.
    // Other codes give no reference and nothing is opened.
    m_bindings.add(vm.preferencePaneID().signal().deliverOnMainThread().subscribe([weak](const std::optional<std::string>& reference) {
        auto self = weak.lock();
        if (self && reference)
            self->m_osxPreferencesController->openPreferencePaneReference(*reference);
    }));

    // Needs the loaded view and the outlets. finishAppearance and didLogIn use the animator
    // without a check, so they must not run before this.
    m_loginAnimator = std::make_shared<QVLoginAnimator>(view(), o.logo, o.formContainerView);
}

// Where the alternate login is off, its views are hidden and not removed, so the outlets stay
// valid for the bindings and for the reset in viewWillAppear.
void QVLoginViewController::configureAlternateLoginFields()
{
    auto& o = m_outlets;
    if (isAlternateLoginEnabled()) {
        o.facebookLogInButton->setTitle(localized("loginView.facebookLogInButton.title"));
        o.facebookLogInButton->setBackgroundColor(qv_facebookBlueColor());
        o.facebookLogInButton->setTextColor(ui::Color::white());
        o.alternativeLoginsLabel->setStringValue(localized("loginView.alternativeLoginsLabel.text"));
    } else {
        o.facebookLogInButton->setHidden(true);
        o.alternativeLoginsLabel->setHidden(true);
        o.loginSeparatorLine->setHidden(true);
    }
}

void QVLoginViewController::viewWillAppear()
{
    ui::ViewController::viewWillAppear();
    // Clears what was typed, the field warnings and the attempt count before the screen is seen
    // again, and marks the model active; viewWillDisappear marks it inactive.
    m_loginViewModel->reset();
    m_outlets.facebookLogInButton->reset();
}

void QVLoginViewController::viewDidAppear()
{
    ui::ViewController::viewDidAppear();
    auto window = view()->window();
    if (!window)
        return;
    window->setToolbar(nullptr);
    m_outlets.backgroundView->setWantsLayer(true);
    m_outlets.backgroundView->layer()->setBackgroundColor(ui::Color::white());
    // A window that is not in full screen can be sized at once. Otherwise finishAppearance waits
    // for the notification that this same window has left full screen.
    if (!qv_isFullScreen(*window)) {
        finishAppearance();
        return;
    }
    // The login size is taken only once the window has left full screen, and only this once.
    std::weak_ptr<QVLoginViewController> weak = weakAs<QVLoginViewController>();
    auto serial = m_fullScreenExit;
    // The subscription is made before full screen is left, so the notification cannot be missed.
    // Storing it in m_fullScreenExit lets the destructor end the wait.
    m_fullScreenExit.set(platform::reactive::NotificationCenter::defaultCenter()
                             ->notifications(ui::notifications::WindowDidExitFullScreen,
                                 platform::reactive::notificationIdentity(std::static_pointer_cast<ui::Object>(window)))
                             .take(1)
                             .subscribe([weak](const platform::reactive::Notification&) {
                                 if (auto self = weak.lock())
                                     self->finishAppearance();
                             }));
    qv_exitFullScreen(*window);
}

// Gives the window its login size and shows the form. The window is looked up again, because the
// view may have been removed while full screen was being left.
void QVLoginViewController::finishAppearance()
{
    auto window = view()->window();
    if (!window)
        return;
    auto& field = m_outlets.usernameField;
    if (window->makeFirstResponder(field)) {
        // An empty selection at the end of the text puts the insertion point there: for "anna" the
        // range is { 4, 0 }. Taking the focus would otherwise leave the text selected, and typing
        // would replace it.
        if (auto editor = field->currentEditor())
            editor->setSelectedRange({ editor->string().size(), 0 });
    }
    qv_setResizable(*window, false);
    qv_setSizeForce(*window, { 330, 468 }, true);
    // The same height above the bottom as the builder gives the logo.
    setQv_y(*m_outlets.logo, 261);
    stopProgress();
    // The last sign-in left the form at opacity 0, so without this the screen would come back with
    // its fields invisible.
    m_loginAnimator->animateFadeIn();
}

void QVLoginViewController::viewWillDisappear()
{
    ui::ViewController::viewWillDisappear();
    m_loginViewModel->setActive(false);
}

void QVLoginViewController::startProgress()
{
    m_outlets.progressIndicator->setHidden(false);
    m_outlets.progressIndicator->startAnimation();
}

void QVLoginViewController::stopProgress()
{
    m_outlets.progressIndicator->setHidden(true);
    m_outlets.progressIndicator->stopAnimation();
}

// The password is dropped from the model before the fade starts. The delegate hears of the sign-in
// just after the fade and the resizing, and not at all if the controller has gone by then.
void QVLoginViewController::didLogIn()
{
    m_loginViewModel->setPassword(std::nullopt);
    std::weak_ptr<QVLoginViewController> weak = weakAs<QVLoginViewController>();
    m_loginAnimator->animateWindowsToListSize([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            delegate->loginViewControllerDidLogIn(*self);
    });
}

// Puts the Escape handler on the current window or takes it off. It follows the form: disabled
// during a sign-in means on, enabled again means off.
void QVLoginViewController::setEscapeEndsSignIn(bool ends)
{
    // The earlier handler goes first in either case, so a screen that has moved to another window
    // leaves none behind. The window is remembered weakly and may be gone already.
    if (auto earlier = std::exchange(m_escapeWindow, {}).lock())
        earlier->setActionHandler(kCancelAction, nullptr);
    // With ends false the view is not asked for, which lets the destructor call this without
    // loading one.
    auto window = ends && view() ? view()->window() : nullptr;
    if (!window)
        return;
    std::weak_ptr<QVLoginViewModel> weakModel = m_loginViewModel;
    window->setActionHandler(kCancelAction, [weakModel](const std::shared_ptr<ui::Object>&) {
        if (auto model = weakModel.lock())
            model->cancelLogIn();
    });
    m_escapeWindow = window;
}

// Each edit goes to the model at once. The model's text then comes back to the field, where the
// comparison in viewDidLoad stops it from being set again.
void QVLoginViewController::controlTextDidChange(const ui::Notification& notification)
{
    auto& o = m_outlets;
    if (notification.object == o.usernameField)
        m_loginViewModel->setUsername(o.usernameField->stringValue());
    else if (notification.object == o.passwordField)
        m_loginViewModel->setPassword(o.passwordField->stringValue());
}

// Leaving a field marks it dirty, and an invalid entry shows its warning icon from then on, not
// while the first characters are being typed.
void QVLoginViewController::controlTextDidEndEditing(const ui::Notification& notification)
{
    auto& o = m_outlets;
    bool isUsername = notification.object == o.usernameField;
    bool isPassword = notification.object == o.passwordField;
    if (isUsername) {
        platform::base::HookScope hook(kUsernameDidEndEditingHook);
        m_loginViewModel->setIsUsernameFieldDirty(true);
    } else if (isPassword) {
        platform::base::HookScope hook(kPasswordDidEndEditingHook);
        m_loginViewModel->setIsPasswordFieldDirty(true);
    }
    // Return in either field starts the sign-in, while leaving by Tab or a click does not. The
    // field has been marked dirty by now, so an invalid entry shows its icon as well.
    if ((isUsername || isPassword) && notification.integerValue(ui::TextMovementKey) == ui::TextMovement::Return)
        m_loginViewModel->loginCommand()->execute(Unit {});
}
