/*
 * Builds the login screen's view tree in code and registers that builder under the controller's
 * interface name. The builder creates the views, stores them in the controller's outlets and makes
 * the controller the delegate of both text fields. Titles, placeholders and most colours are left
 * to the controller's viewDidLoad.
 */
#include <app/accounts/ui/login_view_controller.h>

#include "interface_helpers.h"

#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>

#include <mutex>

namespace ui = platform::ui;
using qv_accounts_ui::label;
using qv_accounts_ui::placed;

namespace {

// The owner must already be held by a shared_ptr, since shared_from_this is called on it. Frames
// are in points with y growing upwards: the form fills the lower 250 of 468 and the logo stands
// above it from 261 to 361. The size of 330 by 468 is repeated where the router and the controller
// size the window, so the three must change together.
ui::BuildResult buildLoginView(QVLoginViewController& owner)
{
    namespace mask = ui::AutoresizingMask;
    auto& o = owner.outlets();
    auto root = std::make_shared<ui::View>(ui::Rect { 0, 0, 330, 468 });
    root->setAutoresizingMask(mask::WidthSizable | mask::HeightSizable);

    // Added first so that it lies behind the other views.
    o.backgroundView = placed(root, std::make_shared<ui::View>(root->bounds()), "backgroundView");
    o.backgroundView->setAutoresizingMask(mask::WidthSizable | mask::HeightSizable);

    o.logo = placed(root, ui::ImageView::create({ 115, 261, 100, 100 }), "logo");
    o.logo->setImage(ui::Image::named("loginLogo"));
    // The side margins flex, which keeps the logo centred: (330 - 100) / 2 = 115. The flexible
    // margin below it holds it at the top when the view grows, while the form container stays at
    // the bottom.
    o.logo->setAutoresizingMask(mask::MinXMargin | mask::MaxXMargin | mask::MinYMargin);

    o.formContainerView = placed(root, std::make_shared<ui::View>(ui::Rect { 0, 0, 330, 250 }), "formContainerView");
    o.formContainerView->setAutoresizingMask(mask::MinXMargin | mask::MaxXMargin | mask::MaxYMargin);
    auto form = o.formContainerView;
    auto delegate = std::dynamic_pointer_cast<ui::TextFieldDelegate>(owner.shared_from_this());

    o.usernameField = placed(form, std::make_shared<QVTextField>(ui::Rect { 40, 205, 250, 30 }), "usernameField");
    o.usernameField->setDelegate(delegate);
    // The icon stands 6 points right of the field, 40 + 250 + 6 = 296, and is centred on its
    // height, 205 + (30 - 16) / 2 = 212. The password icon follows the same sums from 167.
    o.usernameInvalidIcon = placed(form, ui::ImageView::create({ 296, 212, 16, 16 }), "usernameInvalidIcon");
    o.usernameInvalidIcon->setImage(ui::Image::named("invalidInputIcon"));
    o.passwordField = placed(form, std::make_shared<QVSecureTextField>(ui::Rect { 40, 167, 250, 30 }), "passwordField");
    o.passwordField->setDelegate(delegate);
    o.passwordInvalidIcon = placed(form, ui::ImageView::create({ 296, 174, 16, 16 }), "passwordInvalidIcon");
    o.passwordInvalidIcon->setImage(ui::Image::named("invalidInputIcon"));

    o.failureLabel = placed(form, label({ 40, 143, 250, 18 }), "failureLabel");
    o.failureLabel->setFont(qv_uiFontOfSize(11));
    o.failureLabel->setTextColor(qv_statusMessageRedTextColor());
    o.failureLabel->setAlignment(ui::TextAlignment::Center);

    o.logInButton = placed(form, std::make_shared<QVButton>(ui::Rect { 40, 103, 250, 34 }), "logInButton");
    o.forgotPasswordButton = placed(form, std::make_shared<QVButton>(ui::Rect { 140, 78, 150, 18 }), "forgotPasswordButton");
    o.loginSeparatorLine = placed(form, ui::Box::create({ 40, 66, 250, 1 }), "loginSeparatorLine");
    o.alternativeLoginsLabel = placed(form, label({ 40, 44, 250, 16 }), "alternativeLoginsLabel");
    o.alternativeLoginsLabel->setFont(qv_uiFontOfSize(11));
    o.alternativeLoginsLabel->setTextColor(qv_textFieldPlaceholderTextColor());
    o.alternativeLoginsLabel->setAlignment(ui::TextAlignment::Center);
    o.facebookLogInButton = placed(form, std::make_shared<QVButton>(ui::Rect { 40, 10, 250, 30 }), "facebookLogInButton");
    o.bottomSeparatorLine = placed(form, ui::Box::create({ 0, 0, 330, 1 }), "bottomSeparatorLine");

    // A child of the root and not of the form, so it stays visible while the form is faded out. It
    // fits between the form's top at 250 and the logo at 261.
    o.migrationProgressIndicator = placed(root, ui::ProgressIndicator::create({ 40, 252, 250, 6 }), "migrationProgressIndicator");
    o.migrationProgressIndicator->setStyle(ui::ProgressIndicatorStyle::Bar);
    o.migrationProgressIndicator->setIndeterminate(false);
    o.migrationProgressIndicator->setMinValue(0);
    // Progress is passed in as a fraction, so 0.25 fills a quarter of the bar.
    o.migrationProgressIndicator->setMaxValue(1);
    o.progressIndicator = placed(root, ui::ProgressIndicator::create({ 149, 150, 32, 32 }), "progressIndicator");
    o.progressIndicator->setStyle(ui::ProgressIndicatorStyle::Spinning);
    o.progressIndicator->setDisplayedWhenStopped(false);

    return { root, nullptr, {} };
}

} // namespace

void QVRegisterLoginInterfaces()
{
    // Each controller's constructor calls this, and the flag lets just the first call register the
    // builder.
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVLoginViewController>(QVLoginViewController::kInterfaceName, buildLoginView);
    });
}
