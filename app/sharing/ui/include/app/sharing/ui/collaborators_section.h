#pragma once

#include <app/sharing/share_view_model.h>
#include <app/sharing/ui/collaborator_rows.h>
#include <app/sharing/ui/share_section.h>
#include <app/sharing/ui/suggestion_text_field.h>

#include <app/foundation/ui/array_table_data_source.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/ui/button.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <set>
#include <vector>

// The share dialog's section with the kevra's collaborators and the addresses invited in this
// dialog: search contacts, choose a role and add somebody, change roles and remove people. The
// view model does the work; the section binds its controls to it and passes on what rows report.
class QVCollaboratorsViewController final : public QVShareSectionProtocol, public QVCollaboratorListProtocol {
public:
    static constexpr const char* kInterfaceName = "QVCollaboratorsView";
    static constexpr const char* kBrioInterfaceName = "QVBrioCollaboratorsView";
    static constexpr double kSearchThrottleSeconds = 0.3;

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleLabel, addCollaboratorsTitleLabel, addCollaboratorFailedNoticeLabel, noOtherCollaboratorsLabel;
        std::shared_ptr<QVSuggestionTextField> collabSearchTextField;
        std::shared_ptr<QVCollaboratorRolePopUp> collaboratorRolePopUp;
        std::shared_ptr<platform::ui::Button> addButton;
        // Collapses the notice; active only while the notice is hidden.
        std::shared_ptr<platform::ui::LayoutConstraint> addCollaboratorErrorLabelHeightConstraint;
        std::shared_ptr<QVSuggestionTableView> collaboratorsTableView;
        std::shared_ptr<platform::ui::ScrollView> collaboratorsScrollView;
        std::shared_ptr<QVNumberOfCollabsLabel> numberOfCollaboratorsTextField;
    };

    // Both are required. The Brio edition's section keeps the search field usable while closed.
    static std::shared_ptr<QVCollaboratorsViewController> create(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::shared_ptr<QVShareViewModel> viewModel, bool brioEdition = false);
    QVCollaboratorsViewController(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVShareViewModel> viewModel,
        bool brioEdition);

    const std::shared_ptr<QVShareViewModel>& viewModel() const { return m_viewModel; }
    const std::shared_ptr<QVThumbnailManagerProtocol>& thumbnailManager() const { return m_thumbnails; }
    std::vector<QVQDCollaborator> collaborators() const { return m_collaborators.value(); }
    const std::shared_ptr<QVTableViewDataSource>& dataSource() const { return m_dataSource; }
    const std::shared_ptr<QVCollaboratorsTableViewDelegate>& collaboratorsTableViewDelegate() const { return m_tableDelegate; }
    Outlets& outlets() { return m_outlets; }
    std::shared_ptr<platform::ui::View> customView() const override { return m_outlets.numberOfCollaboratorsTextField; }

    // Pending addresses first, then the collaborators; a new delegate each time.
    void refreshCollaboratorTable();
    // A change to the role the collaborator already has is no change.
    void didChangeRoleOfCollaboratorTo(const QVQDCollaborator& collaborator, long role) override;
    void removeCollaborator(const QVQDCollaborator& collaborator) override;
    void viewDidLoad() override;

private:
    void setUpAddButton();
    void completeSetUp();
    void setUpSearchField();
    void setUpRolePopUp();
    void setUpTable();
    void updateNotice();

    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnails;
    std::shared_ptr<QVShareViewModel> m_viewModel;
    bool m_brio;
    platform::reactive::Property<std::vector<QVQDCollaborator>> m_collaborators { std::vector<QVQDCollaborator> {} };
    std::shared_ptr<QVTableViewDataSource> m_dataSource = std::make_shared<QVTableViewDataSource>();
    std::shared_ptr<QVCollaboratorsTableViewDelegate> m_tableDelegate;
    std::shared_ptr<QVCollaboratorsViewModelProtocol> m_signedIn;
    Outlets m_outlets;
    bool m_setUp = false;
    // Invited addresses whose collaborator was removed in this dialog: their "sent" notice goes
    // with them, until the address is added again.
    std::set<std::string> m_withdrawnInvitations;
    platform::reactive::CompositeDisposable m_bindings;
};

// Registers both editions' builders; done by the controller itself.
void QVRegisterCollaboratorsSectionInterfaces();
