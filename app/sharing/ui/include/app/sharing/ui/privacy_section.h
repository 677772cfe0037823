#pragma once

#include <app/sharing/share_view_model.h>
#include <app/sharing/ui/share_section.h>

#include <app/controls/plain_views.h>

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/button.h>
#include <platform/ui/text_field.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The share dialog's section in which the owner says who can see the kevra (only the
// collaborators, people with the link, anyone) and whether others may duplicate it. It changes
// nothing itself: every choice runs the view model's commands, and it shows the model's values.
class QVWhoCanSeeThisKevraViewController final : public QVShareSectionProtocol {
public:
    static constexpr const char* kInterfaceName = "QVWhoCanSeeThisKevraView";

    struct Outlets {
        std::shared_ptr<QVBoxView> myCollaboratorsBox, peopleWithTheLinkBox, anyoneBox;
        std::shared_ptr<platform::ui::Button> myCollaboratorsButton, peopleWithTheLinkButton, anyoneButton;
        std::shared_ptr<platform::ui::TextField> whoCanSeeThisKevraLabel, myCollaboratorsTitle, myCollaboratorsDescription,
            peopleWithTheLinkTitle, peopleWithTheLinkDescription, anyoneTitle, anyoneDescription;
        std::shared_ptr<platform::ui::Button> allowOthersToDuplicateThisKevraLabel;
    };

    // The view model is required.
    static std::shared_ptr<QVWhoCanSeeThisKevraViewController> create(std::shared_ptr<QVShareViewModel> viewModel);
    explicit QVWhoCanSeeThisKevraViewController(std::shared_ptr<QVShareViewModel> viewModel);

    const std::shared_ptr<QVShareViewModel>& viewModel() const { return m_viewModel; }
    Outlets& outlets() { return m_outlets; }
    std::vector<std::shared_ptr<QVBoxView>> boxes() const;
    // Lights up `box` and clears the others.
    void selectBox(const std::shared_ptr<QVBoxView>& box);

    void viewDidLoad() override;

private:
    struct Level {
        std::string status, checkboxTitle, icon;
    };
    void sizeAndCentreCheckbox();

    std::shared_ptr<QVShareViewModel> m_viewModel;
    Outlets m_outlets;
    std::vector<std::pair<std::shared_ptr<QVBoxView>, std::shared_ptr<platform::ui::Button>>> m_boxButtonMap;
    std::map<unsigned long, Level> m_levels;
    // The buttons hold their commands weakly.
    std::vector<std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>>> m_levelCommands;
    platform::reactive::CompositeDisposable m_bindings;
};

// Registers the section's builder; done by the controller itself.
void QVRegisterPrivacySectionInterface();
