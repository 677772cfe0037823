/*
 * Builds the general and account panes of the preferences window and runs the general one. Its
 * viewDidLoad fills the labels, connects the links and the restart button, and lists the
 * languages; a choice in the popup goes through update(), which passes it to the localizer as
 * deferred and shows the restart hint if it differs from the choice at load. The view model's
 * account signal leads to showAccount, whose priority changes trigger layOutAccountArea. Popup
 * rows and m_languageCodes must stay in step: row 0 is the system default, and row n is code n -
 * 1.
 */
#include <app/accounts/ui/general_preferences_view_controller.h>

#include "command_binding.h"
#include "interface_helpers.h"

#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/fonts.h>
#include <app/shell/application.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/text.h>
#include <platform/ui/interface_builder.h>

#include <algorithm>
#include <mutex>

namespace ui = platform::ui;
using qv_accounts_ui::localized;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// Uppercases the first character and leaves the rest as it is. Empty text comes back unchanged, as
// it has no first character to take.
std::string capitalized(const std::string& text)
{
    if (text.empty())
        return text;
    // Counts the bytes of the first UTF-8 character: continuation bytes have 10 as their top two
    // bits. In "élan" the bytes are C3 A9 6C and so on; A9 is a continuation byte and 6C is not,
    // so length ends at 2 and the whole "é" is uppercased. Cutting after one byte would split it.
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return platform::foundation::uppercased(text.substr(0, length)) + text.substr(length);
}

// A label whose whole text is one link: a click opens it through the pane.
class QVLinkLabel final : public ui::TextField {
public:
    using ui::TextField::TextField;
    static std::shared_ptr<QVLinkLabel> create(ui::Rect frame)
    {
        auto label = std::make_shared<QVLinkLabel>(frame);
        label->setEditable(false);
        label->setSelectable(false);
        label->setBezeled(false);
        label->setBordered(false);
        label->setDrawsBackground(false);
        return label;
    }
    void setOnLinkClick(std::function<void(const std::string& link)> onClick) { m_onClick = std::move(onClick); }
    // Keeps the press away from the text field's own handling; the link is followed when the
    // button is released.
    void mouseDown(const ui::Event&) override {}
    void mouseUp(const ui::Event&) override
    {
        auto value = attributedStringValue();
        // The attributes at position 0 speak for the whole label, so a link that began further
        // into the text would not be found. Empty text has no position 0 and is caught first.
        auto link = value.empty() ? std::nullopt : value.attributesAt(0).link;
        if (link && m_onClick)
            m_onClick(*link);
    }

private:
    // Stays empty until setOnLinkClick is called; clicks do nothing until then.
    std::function<void(const std::string&)> m_onClick;
};

ui::BuildResult buildGeneralPreferencesView(QVGeneralPreferencesViewController& owner)
{
    using qv_accounts_ui::label;
    using qv_accounts_ui::placed;
    auto& o = owner.outlets();
    auto root = std::make_shared<ui::View>(ui::Rect { 0, 0, 480, 230 });
    root->setAutoresizingMask(ui::AutoresizingMask::WidthSizable);
    o.languageLabel = placed(root, label({ 20, 192, 130, 18 }), "languageLabel");
    o.languageLabel->setAlignment(ui::TextAlignment::Right);
    o.languagePopupButton = placed(root, ui::PopUpButton::create({ 160, 186, 300, 26 }), "languagePopupButton");
    o.needToRestartLabel = placed(root, label({ 160, 164, 300, 16 }), "needToRestartLabel");
    o.needToRestartLabel->setFont(qv_uiFontOfSize(11));
    o.restartNowButton = placed(root, ui::Button::create({ 160, 136, 120, 24 }), "restartNowButton");
    o.restartNowButton->setBordered(false);

    // layOutAccountArea later changes this frame, starting from the y and height given here.
    o.userDetailsView = placed(root, std::make_shared<ui::View>(ui::Rect { 0, 86, 480, QVGeneralPreferencesViewController::kUserDetailsHeight }),
        "userDetailsView");
    // Both email labels are children of the account area, so they are placed relative to it and
    // disappear when it is hidden.
    o.emailItemLabel = placed(o.userDetailsView, label({ 20, 14, 130, 18 }), "emailItemLabel");
    o.emailItemLabel->setAlignment(ui::TextAlignment::Right);
    o.emailLabel = placed(o.userDetailsView, label({ 160, 14, 300, 18 }), "emailLabel");
    // These priorities are plain values that no layout engine reads here. viewDidLoad attaches a
    // callback to the height one, and that callback does the resizing.
    o.emailItemLabelAlternativeTopConstraint = std::make_shared<QVLayoutPriority>();
    o.userDetailsViewHeight = std::make_shared<QVLayoutPriority>();

    o.settingsLabel = placed(root, label({ 20, 60, 130, 18 }), "settingsLabel");
    o.settingsLabel->setAlignment(ui::TextAlignment::Right);
    // The two link labels must be QVLinkLabel objects: viewDidLoad casts to that type and passes
    // over other labels, which would leave them without a click handler.
    o.manageSettingsLabel = placed(root, QVLinkLabel::create({ 160, 60, 300, 18 }), "manageSettingsLabel");
    o.viewSyncedKevrasLabel = placed(root, QVLinkLabel::create({ 160, 38, 300, 18 }), "viewSyncedKevrasLabel");
    o.usageStatisticsLabel = placed(root, label({ 20, 10, 130, 18 }), "usageStatisticsLabel");
    o.checkBoxLabel = placed(root, label({ 160, 10, 300, 18 }), "checkBoxLabel");
    return { root, nullptr, {} };
}

// Both outlets are candidates for the pane's initial focus, so initialKeyView relies on them being
// filled here.
ui::BuildResult buildAccountPreferencesView(QVAccountPreferencesViewController& owner)
{
    using qv_accounts_ui::placed;
    auto& o = owner.outlets();
    auto root = std::make_shared<ui::View>(ui::Rect { 0, 0, 480, 260 });
    o.textField = placed(root, ui::TextField::create({ 20, 220, 440, 22 }), "textField");
    o.tableView = placed(root, std::make_shared<ui::View>(ui::Rect { 20, 20, 440, 190 }), "tableView");
    return { root, nullptr, {} };
}

} // namespace

void QVRegisterPreferencePaneInterfaces()
{
    static std::once_flag once;
    // Whichever pane is constructed first registers the builders of both, and later calls do
    // nothing.
    std::call_once(once, [] {
        auto& builders = ui::InterfaceBuilders::shared();
        builders.addFor<QVGeneralPreferencesViewController>(QVGeneralPreferencesViewController::kInterfaceName, buildGeneralPreferencesView);
        builders.addFor<QVAccountPreferencesViewController>(QVAccountPreferencesViewController::kInterfaceName, buildAccountPreferencesView);
    });
}

// The value is stored before the callback runs because the callback reads it back; the other way
// round, the layout would follow the old priority. The callback also runs when the value is
// unchanged.
void QVLayoutPriority::setPriority(double priority)
{
    m_priority = priority;
    if (m_onChange)
        m_onChange();
}

std::shared_ptr<QVGeneralPreferencesViewController> QVGeneralPreferencesViewController::create(std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<QVGeneralPreferencesViewModel> viewModel)
{
    return std::make_shared<QVGeneralPreferencesViewController>(std::move(localizer), std::move(viewModel));
}

QVGeneralPreferencesViewController::QVGeneralPreferencesViewController(std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<QVGeneralPreferencesViewModel> viewModel)
    : ui::ViewController(kInterfaceName)
    , m_localizer(std::move(localizer))
    , m_viewModel(std::move(viewModel))
    , m_relaunch([] {
        // The application is looked up when the relaunch is asked for, not when the pane is made;
        // without one, nothing happens.
        if (auto application = QVApplication::sharedApplication())
            application->qv_relaunch();
    })
{
    // Both objects are used without null checks from viewDidLoad on.
    KEVRA_ASSERT(m_localizer, "aLocalizer");
    KEVRA_ASSERT(m_viewModel, "viewModel");
    // The view is built under the name given to the base class, so its builder has to be
    // registered before the view is first loaded.
    QVRegisterPreferencePaneInterfaces();
}

QVGeneralPreferencesViewController::~QVGeneralPreferencesViewController()
{
    // Ends the restart button's enabled-state subscription and the account subscription.
    m_bindings.dispose();
}

void QVGeneralPreferencesViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto& o = m_outlets;
    o.languageLabel->setStringValue(localized("preferencesView.toolBar.general.languageLabel.title"));
    o.settingsLabel->setStringValue(localized("preferencesView.general.settingsLabel.title"));
    o.needToRestartLabel->setStringValue(localized("preferencesView.toolBar.general.needToRestartLabel.title"));
    o.restartNowButton->setTitle(localized("preferencesView.toolBar.general.restartNowButton.title"));
    o.emailItemLabel->setStringValue(localized("preferencesView.general.emailItemLabel.title"));
    // These titles are set as attributed strings because the link label takes its address from the
    // link attribute; a plain string would leave nothing to open.
    o.manageSettingsLabel->setAttributedStringValue(m_viewModel->manageSettingsTitle());
    o.viewSyncedKevrasLabel->setAttributedStringValue(m_viewModel->viewKevrasOnlineTitle());
    qv_setTitleColor(*o.restartNowButton, ui::Color::systemBlue());

    std::weak_ptr<QVGeneralPreferencesViewController> weak = weakAs<QVGeneralPreferencesViewController>();
    for (const auto& label : { o.manageSettingsLabel, o.viewSyncedKevrasLabel }) {
        if (auto link = std::dynamic_pointer_cast<QVLinkLabel>(label)) {
            link->setOnLinkClick([weak](const std::string& url) {
                if (auto self = weak.lock())
                    self->m_viewModel->openLink(url);
            });
        }
    }
    // The command is kept in a member because the button's click action holds it weakly.
    m_restartCommand = platform::reactive::Command<Unit, Unit>::create([weak](const Unit&) {
        if (auto self = weak.lock()) {
            // Reported first: the relaunch ends the process.
            if (auto delegate = self->eventDelegate())
                delegate->preferencesViewWillRelaunchApplication(*self);
            if (self->m_relaunch)
                self->m_relaunch();
        }
        return Signal<Unit>::empty();
    });
    m_bindings.add(qv_bindControlToCommand<Unit>(o.restartNowButton, m_restartCommand));

    // Attached before the account subscription below, because showAccount just sets priorities and
    // this callback turns them into a frame. An account value arriving earlier would leave the
    // area unchanged.
    o.userDetailsViewHeight->setOnChange([weak] {
        if (auto self = weak.lock())
            self->layOutAccountArea();
    });
    // The value is delivered on the main thread because showAccount changes views.
    m_bindings.add(m_viewModel->hasUserAccount().signal().deliverOnMainThread().subscribe([weak](const bool& hasUserAccount) {
        if (auto self = weak.lock())
            self->showAccount(hasUserAccount);
    }));

    KEVRA_ASSERT(o.languagePopupButton, "self.languagePopupButton");
    o.languagePopupButton->removeAllItems();
    o.languagePopupButton->addItemWithTitle(localized("preferencesView.general.languages.systemDefault"));
    for (const auto& code : m_localizer->availableLanguages()) {
        // "Base" names the bundle's base localization, not a language. It is left out of the codes
        // and the menu alike, so they stay aligned: Base, en, de gives the codes en, de and the
        // rows default, en, de.
        if (code == "Base")
            continue;
        m_languageCodes.push_back(code);
        o.languagePopupButton->addItemWithTitle(languageTitleForLanguageCode(code));
    }
    // Row 0 stands unless an override is found among the codes. With the codes en, de and an
    // override of de, the position is 1 and the row is 2, as the system default takes the first
    // row.
    m_originalIndex = 0;
    if (m_localizer->isOverridingSystemDefault()) {
        auto found = std::find(m_languageCodes.begin(), m_languageCodes.end(), m_localizer->languageCode());
        // An override the bundle no longer has counts as the system default.
        if (found != m_languageCodes.end())
            m_originalIndex = (found - m_languageCodes.begin()) + 1;
    }
    o.languagePopupButton->selectItemAtIndex(m_originalIndex);
    // The action is attached after the menu is filled and a row selected, so none of that setup
    // can reach update() and store a language.
    o.languagePopupButton->setOnAction([weak](const std::shared_ptr<ui::Control>& sender) {
        if (auto self = weak.lock())
            self->update(sender);
    });
    // The selected row equals m_originalIndex at this point, so there is no change to restart for.
    o.restartNowButton->setHidden(true);
    o.needToRestartLabel->setHidden(true);
}

// With an account, the email is filled in before the low height priority opens the area; without
// one, the required priority collapses it. The height priority is set last in both cases, and its
// callback does the layout at once.
void QVGeneralPreferencesViewController::showAccount(bool hasUserAccount)
{
    auto& o = m_outlets;
    if (hasUserAccount) {
        o.emailLabel->setStringValue(m_viewModel->accountEmail());
        o.emailItemLabelAlternativeTopConstraint->setPriority(QVLayoutPriority::kRequired);
        o.userDetailsViewHeight->setPriority(QVLayoutPriority::kLow);
    } else {
        o.userDetailsViewHeight->setPriority(QVLayoutPriority::kRequired);
    }
}

void QVGeneralPreferencesViewController::layOutAccountArea()
{
    // A required height rule collapses the area; a low one lets it take its natural height.
    auto& area = *m_outlets.userDetailsView;
    bool collapsed = m_outlets.userDetailsViewHeight->priority() >= QVLayoutPriority::kRequired;
    auto frame = area.frame();
    double height = collapsed ? 0 : kUserDetailsHeight;
    // Holds the top edge in place while the height changes. If the natural height were 40,
    // collapsing would move y from 86 to 126 with height 0, and reopening would bring it back to
    // 126 - 40 = 86. Repeating a state adds 0, so the area does not drift.
    frame.origin.y += frame.size.height - height;
    frame.size.height = height;
    area.setFrame(frame);
    area.setHidden(collapsed);
}

// Names the language first in itself and then in the user's locale, so that it can be found by
// readers of either. For "fr" under an English locale this gives "Français - French"; the capital
// is added because many languages write their own names in lower case.
std::string QVGeneralPreferencesViewController::languageTitleForLanguageCode(const std::string& languageCode) const
{
    auto own = platform::foundation::languageDisplayName(languageCode, languageCode);
    auto current = platform::foundation::languageDisplayName(languageCode, platform::foundation::currentLocaleIdentifier());
    return capitalized(own) + " - " + capitalized(current);
}

// Reads the row from the popup and ignores the sender. The localizer is told of a valid choice
// whether or not there is a delegate.
void QVGeneralPreferencesViewController::update(const std::shared_ptr<ui::Object>&)
{
    auto& o = m_outlets;
    auto index = o.languagePopupButton->indexOfSelectedItem();
    // The comparison is with the row selected at load, not the previous choice. Going from row 2
    // to row 1 shows the hint and going back to 2 hides it, but the code is still passed on below,
    // which replaces the deferred choice of row 1.
    bool unchanged = index == m_originalIndex;
    o.restartNowButton->setHidden(unchanged);
    o.needToRestartLabel->setHidden(unchanged);
    auto delegate = eventDelegate();
    // The index may equal the number of codes because rows are shifted by one: with two codes, row
    // 2 reads element 1. A negative index matches neither branch and stores nothing.
    if (index > 0 && static_cast<std::size_t>(index) <= m_languageCodes.size()) {
        const auto& code = m_languageCodes[static_cast<std::size_t>(index - 1)];
        m_localizer->setLanguageDeferred(code);
        if (delegate)
            delegate->preferencesViewDidSelectLanguageCodeIsSystemDefault(*this, code, false);
    } else if (index == 0) {
        // No language code stands for this row, so the localizer gets nullopt, and the delegate
        // gets the code the localizer reports after that call, with the flag set to true.
        m_localizer->setLanguageDeferred(std::nullopt);
        if (delegate)
            delegate->preferencesViewDidSelectLanguageCodeIsSystemDefault(*this, m_localizer->languageCode(), true);
    }
}

std::shared_ptr<ui::View> QVGeneralPreferencesViewController::initialKeyView()
{
    // Loading the view fills the outlets; before that the popup pointer would be null.
    loadViewIfNeeded();
    return m_outlets.languagePopupButton;
}

std::shared_ptr<ui::Image> QVGeneralPreferencesViewController::toolbarItemImage() const
{
    return ui::Image::named("generalIcon");
}

// Reads no outlets, so the label can be asked for before the pane's view is loaded.
std::string QVGeneralPreferencesViewController::toolbarItemLabel() const
{
    return localized("preferencesView.toolBar.generalTab.title");
}

QVAccountPreferencesViewController::QVAccountPreferencesViewController()
    : ui::ViewController(kInterfaceName)
{
    QVRegisterPreferencePaneInterfaces();
}

std::shared_ptr<ui::View> QVAccountPreferencesViewController::initialKeyView()
{
    // The outlets returned below are filled by loading the view, so this has to come first.
    loadViewIfNeeded();
    // The application delegate's focused advanced control index; no delegate here keeps one
    // yet, so it reads as 0.
    long focusedAdvancedControlIndex = 0;
    return focusedAdvancedControlIndex != 0 ? m_outlets.tableView : m_outlets.textField;
}

std::shared_ptr<ui::Image> QVAccountPreferencesViewController::toolbarItemImage() const
{
    return ui::Image::named("accountIcon");
}

std::string QVAccountPreferencesViewController::toolbarItemLabel() const
{
    return localized("preferencesView.toolBar.accountTab.title");
}
