/*
 * Puts a toolbar on a window and carries its clicks and typing to the rest of the program. Views
 * report to the view controller, which hands each event to its event handler, the router; the
 * router tells its delegates or has the interactor change the context. Changes come back the other
 * way: the interactor observes the context and calls the router, which updates its copy of the
 * view state and pushes it whole through setState. The views are built on the first setWindow with
 * a real window, so state may be set earlier and is applied once they exist. Callbacks held by
 * views, observers and the context capture weak pointers and do nothing once their target is gone.
 */
#include <app/dashboard/shell/toolbar_router.h>

#include <app/controls/button.h>
#include <app/controls/search_field.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/sheets.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/image_view.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/menu.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, "");
}

// Locks a view that the outlets hold weakly and asserts that it is still there, with the outlet's
// name as the message. The returned pointer keeps the view alive while the caller works on it.
template <typename T>
std::shared_ptr<T> outlet(const std::weak_ptr<T>& weak, const char* name)
{
    auto strong = weak.lock();
    KEVRA_ASSERT(strong, name);
    return strong;
}

namespace {

// One click, one kevra: the later presses of a double or triple click belong to the first,
// which already asked for a kevra, and are not clicks of their own.
class QVCreateKevraButton final : public QVButton {
public:
    using QVButton::QVButton;
    void mouseDown(const ui::Event& event) override
    {
        // Returning before the base class is called means a press with a click count of 2 or 3 is
        // not handled as a press at all, so a double click starts one creation and not two.
        if (event.clickCount() > 1)
            return;
        QVButton::mouseDown(event);
    }
};

} // namespace

// The toolbar's views: the account menu (avatar and pull-down), the create button, the search
// field and the upgrade notice, each an item of the toolbar its manager makes.
ui::BuildResult buildToolbarView(ToolbarViewController& owner)
{
    auto& o = owner.outlets();
    auto root = ui::View::create({ 0, 0, 800, ui::Toolbar::Height });

    auto profileMenu = ui::View::create({ 0, 0, 220, 28 });
    auto icon = ui::ImageView::create({ 0, 2, 24, 24 });
    auto accountButton = ui::PopUpButton::create({ 28, 2, 192, 24 }, true);
    accountButton->setArrowPosition(ui::PopUpArrowPosition::Center);
    // The actions below live in views that the controller's outlets lead to, so a strong pointer
    // in them could keep the controller alive through its own views. shared_from_this also
    // requires that the owner is already held by a shared_ptr, which create() sees to.
    auto weakOwner = std::weak_ptr<ToolbarViewController>(std::static_pointer_cast<ToolbarViewController>(owner.shared_from_this()));
    // This title is a stand-by until awakeFromBuild replaces it with the localized one.
    auto signOut = ui::MenuItem::create("Sign Out");
    signOut->setOnAction([weakOwner](const auto&) {
        if (auto self = weakOwner.lock())
            self->signOutMenuItemClicked();
    });
    // A pull-down's first item is its title.
    auto menu = ui::Menu::create();
    menu->addItem(ui::MenuItem::create(""));
    menu->addItem(signOut);
    accountButton->setMenu(menu);
    profileMenu->addSubview(icon);
    profileMenu->addSubview(accountButton);

    auto createButton = std::make_shared<QVCreateKevraButton>(ui::Rect { 0, 0, 160, 28 });
    createButton->setOnAction([weakOwner](const auto&) {
        if (auto self = weakOwner.lock())
            self->createKevraButtonClicked();
    });
    auto upgradeNotice = ui::Button::create({ 0, 0, 120, 22 });
    upgradeNotice->setOnAction([weakOwner](const auto&) {
        if (auto self = weakOwner.lock())
            self->upgradeNoticeButtonClicked();
    });
    auto searchField = QVSearchField::create({ 0, 0, 220, 22 });

    // The manager receives the finished views, but it becomes the toolbar's delegate only in
    // awakeFromBuild.
    auto manager = std::make_shared<QVToolbarManager>();
    manager->setProfileMenu(profileMenu);
    manager->setCreateKevraButton(createButton);
    manager->setSearchField(searchField);
    manager->setUpgradeNotice(upgradeNotice);
    auto toolbar = ui::Toolbar::create("QVDashboardToolbar");
    toolbar->setAllowsUserCustomization(false);
    toolbar->setDisplayMode(ui::ToolbarDisplayMode::IconOnly);

    o.toolbar = toolbar;
    o.toolbarManager = manager;
    o.accountMenuSignOutItem = signOut;
    o.accountMenuIcon = icon;
    o.accountMenuButton = accountButton;
    o.upgradeNoticeButton = upgradeNotice;
    o.createKevraButton = createButton;
    o.searchField = searchField;
    owner.setView(root);
    // The toolbar's item views live in its strip, not in the root view, so the build keeps them.
    return { root, nullptr, { toolbar, profileMenu, createButton, upgradeNotice, searchField } };
}

void registerToolbarView()
{
    // ToolbarViewController::create calls this for each controller, so the flag keeps the builder
    // from being added again. call_once also makes the first call sound when two threads create
    // controllers at the same time.
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceBuilders::shared().addFor<ToolbarViewController>(ToolbarViewController::kInterfaceName, buildToolbarView); });
}

} // namespace

// --- interactor

std::shared_ptr<ToolbarInteractor> ToolbarInteractor::create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory, std::shared_ptr<ToolbarContextProtocol> context)
{
    auto interactor = std::make_shared<ToolbarInteractor>(std::move(loginManager), std::move(listCommandFactory), std::move(context));
    // Observing starts here and not in the constructor, because a weak pointer to the interactor
    // can be had only once make_shared has returned. Without a context there is nothing to
    // observe, and the two search setters do nothing.
    if (interactor->m_context) {
        std::weak_ptr<ToolbarInteractor> weak = interactor;
        interactor->m_observer = interactor->m_context->observe([weak](ToolbarContextProtocol& context) {
            auto self = weak.lock();
            if (!self)
                return;
            // The delegate is looked up at each change, so one set after create(), as the router
            // does, still hears later changes.
            if (auto delegate = self->delegate())
                delegate->didUpdateContext(context);
        });
    }
    return interactor;
}

ToolbarInteractor::ToolbarInteractor(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory, std::shared_ptr<ToolbarContextProtocol> context)
    : m_loginManager(std::move(loginManager))
    , m_listCommandFactory(std::move(listCommandFactory))
    , m_context(std::move(context))
{
    KEVRA_ASSERT(m_loginManager, "loginManager");
    KEVRA_ASSERT(m_listCommandFactory, "listCommandFactory");
}

// Gives an empty string both when nobody is signed in and when the account has no email, so the
// caller can use the result as a title without a check.
std::string ToolbarInteractor::accountEmail() const
{
    auto account = m_loginManager->userAccount().value();
    return account ? account->email().value_or(std::string()) : std::string();
}

void ToolbarInteractor::setSearchActive()
{
    if (m_context)
        m_context->setIsSearchActive(true);
}

void ToolbarInteractor::setSearchTerm(const std::string& term)
{
    if (m_context)
        m_context->setSearchTerm(term);
}

void ToolbarInteractor::signOut(const std::shared_ptr<ui::Window>& window)
{
    QVSignOutAskingFirst(m_listCommandFactory, window);
}

// --- view controller

std::shared_ptr<ToolbarViewController> ToolbarViewController::create()
{
    // The builder has to be known before the view is first loaded, since the controller refers to
    // its interface by name only.
    registerToolbarView();
    return std::make_shared<ToolbarViewController>();
}

ToolbarViewController::ToolbarViewController()
    : ui::ViewController(kInterfaceName)
{
}

ToolbarViewController::~ToolbarViewController()
{
    // There is no observer to remove if the view was never loaded, because setUpBindings runs from
    // awakeFromBuild.
    if (m_searchTermObserver)
        platform::reactive::NotificationCenter::defaultCenter()->removeObserver(*m_searchTermObserver);
}

// Replaces the whole state, so the caller must pass every field and not just the changed one.
// Before the view is loaded this only stores the state; setWindow applies it later.
void ToolbarViewController::setState(const ToolbarViewState& state)
{
    m_state = state;
    updateView();
}

// A window attaches the toolbar, and null takes it off the window it was last given to. The
// previous window is locked before m_window is overwritten, as it is needed for the second case.
void ToolbarViewController::setWindow(const std::shared_ptr<ui::Window>& window)
{
    auto previous = m_window.lock();
    m_window = window;
    if (window) {
        // Loading comes first because the toolbar does not exist until the builder has run. The
        // explicit update after it matters when the view was loaded earlier and viewDidLoad does
        // not run again.
        loadViewIfNeeded();
        updateView();
        window->setToolbar(toolbar());
    } else if (previous && previous->toolbar() == toolbar()) {
        previous->setToolbar(nullptr);
    }
}

// Runs after the builder has filled the outlets and gives the views their fixed look. What depends
// on the state, such as the create button's final title, is set again by updateView.
void ToolbarViewController::awakeFromBuild()
{
    ui::ViewController::awakeFromBuild();
    auto& o = m_outlets;
    KEVRA_ASSERT(o.toolbar && o.toolbarManager, "toolbar");
    outlet(o.upgradeNoticeButton, "upgradeNoticeButton")->setTitle(localized("listView.upgradeNoticeButton.title"));
    auto createButton = outlet(o.createKevraButton, "createKevraButton");
    createButton->setTitle(localized("listView.newKevraButton.title"));
    createButton->setBackgroundColor(qv_blueButtonBackgroundColor());
    createButton->setTextColor(ui::Color::white());
    createButton->setImage(ui::Image::named(qv_kind() == QVKindBrio ? "brio_create_kevra_button" : "plus"));
    auto field = outlet(o.searchField, "searchField");
    field->setTextColor(qv_textFieldPlaceholderTextColor());
    field->setBackgroundColor(ui::Color::white());
    field->setPlaceholderString(localized("listView.searchField.placeholder"));
    outlet(o.accountMenuSignOutItem, "accountMenuSignOutItem")->setTitle(localized("listView.accountMenu.item[signOut].title"));
    outlet(o.accountMenuIcon, "accountMenuIcon")->setImage(ui::Image::named(qv_isBrio() ? "brio_avatar" : "avatar"));
    o.toolbar->setDelegate(o.toolbarManager);
    // The bindings come last, when the search field is fully configured, so setting it up cannot
    // be taken for typing.
    setUpBindings();
}

void ToolbarViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    updateView();
}

void ToolbarViewController::setUpBindings()
{
    auto field = outlet(m_outlets.searchField, "searchField");
    std::weak_ptr<ToolbarViewController> weak = std::static_pointer_cast<ToolbarViewController>(shared_from_this());
    // The field posts its text changes on the main thread; the whole text is the term.
    m_searchTermObserver = platform::reactive::NotificationCenter::defaultCenter()->addObserver(ui::notifications::ControlTextDidChange,
        field, [weak](const platform::reactive::Notification&) {
            auto self = weak.lock();
            if (!self)
                return;
            auto field = self->searchField();
            if (!field)
                return;
            auto text = field->stringValue();
            // A search starts when the text goes from empty to something. Typing "p" and then "pl"
            // gives one start, at "p", and two term changes. Deleting everything and typing again
            // starts anew.
            const bool started = self->m_lastSearchText.empty() && !text.empty();
            // Stored before the handlers are called, so a text change they might cause is compared
            // with the current text and not with the old one.
            self->m_lastSearchText = text;
            if (started)
                self->searchFieldDidStartSearching();
            if (auto handler = self->eventHandler())
                handler->didChangeSearchTerm(text);
        });
    // The clear button's click passes here on its way to the field.
    field->interceptAction([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Forgetting the text here makes the next typed character count as the start of a new
        // search.
        self->m_lastSearchText.clear();
        if (auto handler = self->eventHandler())
            handler->didClearSearchField();
    });
}

// Brings the views in line with m_state. It can be called at any time and repeatedly, since it
// sets every value afresh instead of working from what changed.
void ToolbarViewController::updateView()
{
    if (!isViewLoaded())
        return;
    auto& o = m_outlets;
    KEVRA_ASSERT(o.toolbar, "toolbar");
    o.toolbar->setVisible(m_state.isToolbarVisible);
    outlet(o.accountMenuButton, "accountMenuButton")->setTitle(m_state.accountMenuButtonTitle);
    auto createButton = outlet(o.createKevraButton, "createKevraButton");
    createButton->setHidden(false);
    createButton->setTitle(localized(m_state.isCreatingAsLocalOnly ? "listView.newKevraButton.title[local]" : "listView.newKevraButton.title[synced]"));
    // The size follows from the title, so this has to come after setTitle and before the item is
    // made again below.
    createButton->sizeToFit();
    // A new item takes the button's new width.
    const auto& items = o.toolbar->items();
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index]->itemIdentifier() == kQVToolbarCreateKevraButtonID) {
            // The new item goes in at the index the old one had, so the order stays: with the
            // button at index 2 of 4, the last item moves to 2 and then back to 3. Both calls
            // change the list being walked, which is why the loop ends right after them.
            o.toolbar->removeItemAtIndex(static_cast<long>(index));
            o.toolbar->insertItemWithItemIdentifier(kQVToolbarCreateKevraButtonID, static_cast<long>(index));
            break;
        }
    }
}

void ToolbarViewController::createKevraButtonClicked()
{
    if (auto handler = eventHandler())
        handler->didClickCreateKevra();
}

void ToolbarViewController::upgradeNoticeButtonClicked()
{
    if (auto handler = eventHandler())
        handler->didClickUpgradeNotice();
}

void ToolbarViewController::signOutMenuItemClicked()
{
    if (auto handler = eventHandler())
        handler->didClickSignOut();
}

void ToolbarViewController::searchFieldDidStartSearching()
{
    if (auto handler = eventHandler())
        handler->didActivateSearchField();
}

// --- router

std::shared_ptr<ToolbarRouter> ToolbarRouter::create(std::shared_ptr<ToolbarContextProtocol> context, Dependencies dependencies)
{
    // The router is connected in two steps because the view controller and the interactor need a
    // shared pointer to it, which does not exist while its constructor runs.
    auto router = std::make_shared<ToolbarRouter>(std::move(context), std::move(dependencies));
    router->m_viewController->setEventHandler(router);
    router->m_interactor->setDelegate(router);
    return router;
}

// The interactor gets a copy of the context and m_context takes the original. Members are
// initialised in the order the class declares them, so the move has to stay behind the copy.
ToolbarRouter::ToolbarRouter(std::shared_ptr<ToolbarContextProtocol> context, Dependencies dependencies)
    : m_systemUpgradeNeededDialogController(std::move(dependencies.systemUpgradeNeededDialogController))
    , m_viewController(ToolbarViewController::create())
    , m_interactor(ToolbarInteractor::create(std::move(dependencies.loginManager), std::move(dependencies.listCommandFactory), context))
    , m_eventDelegate(std::move(dependencies.eventDelegate))
    , m_context(std::move(context))
{
    KEVRA_ASSERT(m_systemUpgradeNeededDialogController, "systemUpgradeNeededDialogController");
    KEVRA_ASSERT(m_eventDelegate, "eventDelegate");
}

// The state is set before the window, so the toolbar already has its title and button when it
// appears. The account's email is read at this point, and a missing context counts as not local.
void ToolbarRouter::showToolbar(const std::shared_ptr<ui::Window>& window)
{
    m_viewState.isToolbarVisible = true;
    m_viewState.isCreatingAsLocalOnly = m_context && m_context->isLocalViewActive();
    m_viewState.accountMenuButtonTitle = m_interactor->accountEmail();
    m_viewController->setState(m_viewState);
    m_viewController->setWindow(window);
}

// Goes the opposite way to showToolbar: the toolbar leaves the window first and is then marked
// invisible.
void ToolbarRouter::hideToolbar()
{
    m_viewController->setWindow(nullptr);
    m_viewState.isToolbarVisible = false;
    m_viewController->setState(m_viewState);
}

void ToolbarRouter::didClickCreateKevra()
{
    // The event delegate hears the click before the delegate acts on it, and it is required by the
    // constructor, while the delegate may be absent.
    m_eventDelegate->toolbarDidClickCreateKevraButton();
    if (auto delegate = this->delegate())
        delegate->toolbarDidClickCreateKevraButton(*this);
}

void ToolbarRouter::didClickUpgradeNotice()
{
    if (m_window)
        qv_showForWindow(m_systemUpgradeNeededDialogController->alert(), m_window, m_systemUpgradeNeededDialogController->makeHandler());
}

void ToolbarRouter::didClickSignOut()
{
    m_interactor->signOut(m_viewController->window());
}

void ToolbarRouter::didActivateSearchField()
{
    m_eventDelegate->toolbarDidActivateSearchField();
    m_interactor->setSearchActive();
}

void ToolbarRouter::didChangeSearchTerm(const std::string& searchTerm)
{
    m_interactor->setSearchTerm(searchTerm);
}

void ToolbarRouter::didClearSearchField()
{
    // Clearing is an ordinary term change to the empty term; the context's search-active flag is
    // not touched here.
    m_interactor->setSearchTerm("");
}

void ToolbarRouter::didUpdateContext(ToolbarContextProtocol& context)
{
    // Only the local-only flag is taken from the context. The other fields keep what showToolbar
    // or hideToolbar last gave them, so a context change does not bring a hidden toolbar back.
    m_viewState.isCreatingAsLocalOnly = context.isLocalViewActive();
    m_viewController->setState(m_viewState);
}
