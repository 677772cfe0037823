#include <app/sharing/ui/privacy_section.h>

#include "interface_helpers.h"

#include <app/sharing/sharing_information.h>
#include <app/controls/command_binding.h>
#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>

#include <mutex>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// The section that wraps this view takes its open height from this frame, so 232 is also how far
// the open section reaches. Across, 20 + 3 * 160 + 2 * 10 + 20 makes 540.
constexpr double kWidth = 540;
constexpr double kHeight = 232;

using qv_sharing_ui::label;
using qv_sharing_ui::localized;

// One level: a framed box behind its title and description, all covered by a borderless button.
void buildLevel(const std::shared_ptr<ui::View>& root, double x, std::shared_ptr<QVBoxView>& box, std::shared_ptr<ui::Button>& button,
    std::shared_ptr<ui::TextField>& title, std::shared_ptr<ui::TextField>& description)
{
    // A top of 66 keeps the box below the closed header, whose height works out at 42 + 16.2 =
    // 58.2. Content above that line stays clipped until the header's status line has faded.
    const ui::Rect frame { x, 66, 160, 112 };
    box = std::make_shared<QVBoxView>(frame);
    box->setBoxType(ui::BoxType::Custom);
    box->setBorderWidth(1);
    box->setCornerRadius(4);
    root->addSubview(box);
    title = label(root, { x + 10, 78, 140, 16 }, 11, true);
    description = label(root, { x + 10, 98, 140, 60 }, 11);
    description->setTextColor(qv_textFieldPlaceholderTextColor());
    description->cell()->setWraps(true);
    description->cell()->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    // Takes the box's frame and is added last, so it lies over the labels and a click on the text
    // reaches it too.
    button = std::make_shared<ui::Button>(frame);
    button->setBordered(false);
    button->setTitle("");
    // Chosen with Tab and Space as well as a click.
    button->setFocusRingType(ui::FocusRingType::Exterior);
    root->addSubview(button);
}

ui::BuildResult buildWhoCanSeeThisKevraView(QVWhoCanSeeThisKevraViewController& owner)
{
    auto& o = owner.outlets();
    auto root = std::make_shared<QVFlippedView>(ui::Rect { 0, 0, kWidth, kHeight });
    // On the header's line, beside its chevron, once the section is open.
    o.whoCanSeeThisKevraLabel = label(root, { 34, 22, 500, 16 }, 11, true);
    // Each x is 170 past the one before, 160 of box and 10 of gap, so the third box ends at 520.
    buildLevel(root, 20, o.myCollaboratorsBox, o.myCollaboratorsButton, o.myCollaboratorsTitle, o.myCollaboratorsDescription);
    buildLevel(root, 190, o.peopleWithTheLinkBox, o.peopleWithTheLinkButton, o.peopleWithTheLinkTitle, o.peopleWithTheLinkDescription);
    buildLevel(root, 360, o.anyoneBox, o.anyoneButton, o.anyoneTitle, o.anyoneDescription);
    o.allowOthersToDuplicateThisKevraLabel = ui::Button::checkbox("");
    o.allowOthersToDuplicateThisKevraLabel->setFrame({ 20, 194, 300, 18 });
    root->addSubview(o.allowOthersToDuplicateThisKevraLabel);
    return { root, nullptr, {} };
}

} // namespace

void QVRegisterPrivacySectionInterface()
{
    // The constructor calls this for every controller; the flag keeps the builder from being added
    // again.
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVWhoCanSeeThisKevraViewController>(QVWhoCanSeeThisKevraViewController::kInterfaceName,
            buildWhoCanSeeThisKevraView);
    });
}

std::shared_ptr<QVWhoCanSeeThisKevraViewController> QVWhoCanSeeThisKevraViewController::create(std::shared_ptr<QVShareViewModel> viewModel)
{
    return std::make_shared<QVWhoCanSeeThisKevraViewController>(std::move(viewModel));
}

QVWhoCanSeeThisKevraViewController::QVWhoCanSeeThisKevraViewController(std::shared_ptr<QVShareViewModel> viewModel)
    : QVShareSectionProtocol(kInterfaceName)
    , m_viewModel(std::move(viewModel))
{
    KEVRA_ASSERT(m_viewModel != nullptr, "viewModel");
    QVRegisterPrivacySectionInterface();
}

std::vector<std::shared_ptr<QVBoxView>> QVWhoCanSeeThisKevraViewController::boxes() const
{
    std::vector<std::shared_ptr<QVBoxView>> result;
    for (const auto& pair : m_boxButtonMap)
        result.push_back(pair.first);
    return result;
}

// Boxes are compared by identity, and each call repaints them all, so the previous choice is
// cleared in the same pass. A box that is not in the map leaves none selected.
void QVWhoCanSeeThisKevraViewController::selectBox(const std::shared_ptr<QVBoxView>& box)
{
    for (const auto& pair : m_boxButtonMap) {
        bool selected = pair.first == box;
        pair.first->setFillColor(selected ? ui::Color::white(1, 0.75) : ui::Color::white(0, 0));
        pair.first->setBorderColor(selected ? qv_boxBorderColor() : ui::Color::white(0, 0));
    }
}

// The steps build on each other: the tags are set before the loop that reads them, and the level
// table is filled before the privacy subscription that looks values up in it.
void QVWhoCanSeeThisKevraViewController::viewDidLoad()
{
    QVShareSectionProtocol::viewDidLoad();
    auto& o = m_outlets;
    o.whoCanSeeThisKevraLabel->setStringValue(qv_sharing_ui::localizedUpper("listView.shareDialog[whoCanSeeThisKevra].title"));
    o.myCollaboratorsTitle->setStringValue(qv_sharing_ui::localizedUpper("listView.shareDialog[whoCanSeeThisKevra][myCollaborators].title"));
    o.myCollaboratorsDescription->setStringValue(localized("listView.shareDialog[whoCanSeeThisKevra][myCollaborators].description"));
    o.peopleWithTheLinkTitle->setStringValue(qv_sharing_ui::localizedUpper("listView.shareDialog[whoCanSeeThisKevra][peopleWithTheLink].title"));
    o.peopleWithTheLinkDescription->setStringValue(localized("listView.shareDialog[whoCanSeeThisKevra][peopleWithTheLink].description"));
    o.anyoneTitle->setStringValue(qv_sharing_ui::localizedUpper("listView.shareDialog[whoCanSeeThisKevra][anyone].title"));
    o.anyoneDescription->setStringValue(localized("listView.shareDialog[whoCanSeeThisKevra][anyone].description"));

    // A button's tag is the privacy it stands for.
    o.myCollaboratorsButton->setTag(QVSharingPrivacyMyCollaborators);
    o.peopleWithTheLinkButton->setTag(QVSharingPrivacyPeopleWithTheLink);
    o.anyoneButton->setTag(QVSharingPrivacyAnyone);
    m_boxButtonMap = { { o.myCollaboratorsBox, o.myCollaboratorsButton }, { o.peopleWithTheLinkBox, o.peopleWithTheLinkButton },
        { o.anyoneBox, o.anyoneButton } };
    const std::string prefix = "listView.shareDialog[whoCanSeeThisKevra]";
    // Each entry holds the key of the header's status text, the key of the checkbox title and the
    // name of the status icon, in that order. The keys are localized when a level is shown.
    m_levels = {
        { QVSharingPrivacyMyCollaborators,
            { prefix + "[myCollaborators].status", prefix + "[myCollaborators][allowOthersToDuplicate].title", "my-collabs" } },
        { QVSharingPrivacyPeopleWithTheLink,
            { prefix + "[peopleWithTheLink].status", prefix + "[peopleWithTheLink][allowOthersToDuplicate].title", "people-with-link" } },
        { QVSharingPrivacyAnyone, { prefix + "[anyone].status", prefix + "[anyone][allowOthersToDuplicate].title", "anyone" } },
    };

    // The closures below hold weak pointers, because the controller keeps the bindings itself and
    // a strong pointer in them would keep it alive.
    std::weak_ptr<QVWhoCanSeeThisKevraViewController> weak = std::static_pointer_cast<QVWhoCanSeeThisKevraViewController>(shared_from_this());
    std::weak_ptr<QVShareViewModel> weakModel = m_viewModel;
    for (const auto& pair : m_boxButtonMap) {
        // Copied into the closure, so the command sends the tag as it was at this point; a tag
        // changed later would not reach it.
        auto privacy = static_cast<unsigned long>(pair.second->tag());
        // Enabled while the section is open; a running change keeps its own button disabled.
        auto command = QVControlCommand::create(opened.signal(), [weakModel, privacy](const Unit&) {
            // With the model gone, the click ends in an empty signal and nothing is sent.
            auto model = weakModel.lock();
            return model ? model->setPrivacyCommand()->execute(privacy) : Signal<Unit>::empty();
        });
        m_bindings.add(qv_bindCommand(*pair.second, command));
        // Held here so that the command lives as long as the controller.
        m_levelCommands.push_back(command);
    }

    // A click does not select its box directly. The selection follows the model's privacy, and
    // repeats of the same value are dropped before they repaint anything.
    m_bindings.add(m_viewModel->privacy().signal().distinctUntilChanged().subscribe([weak](unsigned long privacy) {
        auto self = weak.lock();
        if (!self)
            return;
        for (const auto& pair : self->m_boxButtonMap)
            if (static_cast<unsigned long>(pair.second->tag()) == privacy)
                self->selectBox(pair.first);
    }));

    // Only the user's click sends a copyright change: the box also follows the model, and a
    // value the model put back after a failure must not be sent as a new change.
    m_bindings.add(m_viewModel->copyright().signal().subscribe([weak](unsigned long copyright) {
        if (auto self = weak.lock())
            setQv_checked(*self->m_outlets.allowOthersToDuplicateThisKevraLabel, copyright == 1);
    }));
    o.allowOthersToDuplicateThisKevraLabel->setOnAction([weak](const std::shared_ptr<ui::Control>& sender) {
        auto self = weak.lock();
        auto button = std::dynamic_pointer_cast<ui::Button>(sender);
        if (!self || !button)
            return;
        unsigned long copyright = qv_checked(*button) ? 1 : 0;
        if (copyright != self->m_viewModel->copyright().value())
            self->m_viewModel->setCopyrightCommand()->execute(copyright).subscribe();
    });

    m_bindings.add(m_viewModel->privacy().signal().subscribe([weak](unsigned long privacy) {
        auto self = weak.lock();
        if (!self)
            return;
        // A privacy without an entry leaves the checkbox title and the header as they were.
        auto level = self->m_levels.find(privacy);
        if (level == self->m_levels.end())
            return;
        auto title = localized(level->second.checkboxTitle);
        // The checkbox is measured again just when its text changes, as its width depends on the
        // title.
        if (title != self->m_outlets.allowOthersToDuplicateThisKevraLabel->title()) {
            self->m_outlets.allowOthersToDuplicateThisKevraLabel->setTitle(title);
            self->sizeAndCentreCheckbox();
        }
        // The wrapping section subscribes to these two values and shows them on its closed header,
        // with the text in upper case.
        self->statusDescription.setValue(localized(level->second.status));
        self->statusIcon.setValue(ui::Image::named(level->second.icon));
    }));
    // Covers the case where no title was set above: the checkbox still has the builder's frame,
    // which starts at 20 and is not centred.
    sizeAndCentreCheckbox();
}

void QVWhoCanSeeThisKevraViewController::sizeAndCentreCheckbox()
{
    auto& checkbox = *m_outlets.allowOthersToDuplicateThisKevraLabel;
    // The fitting comes first because the origin is worked out from the fitted width: a checkbox
    // 200 wide in the 540 view starts at (540 - 200) * 0.5 = 170. Its y stays as it is.
    checkbox.sizeToFit();
    checkbox.setFrameOrigin({ (view()->frame().width() - checkbox.frame().width()) * 0.5, checkbox.frame().origin.y });
}
