#pragma once

#include <app/sharing/collaborator.h>
#include <app/sharing/contact.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/ui/menu_records.h>
#include <app/controls/simple_text_field.h>

#include <platform/reactive/property.h>
#include <platform/ui/button.h>
#include <platform/ui/image_view.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/table_view.h>
#include <platform/ui/text_field.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The fixed metrics shared by the suggestion list and the collaborator list.
inline constexpr double kQVSuggestionTableViewRowHeight = 44;
inline constexpr double kQVSuggestionTextFieldPopoverPadding = 5;
inline constexpr double kQVSuggestionInterCellXSpace = 0;
inline constexpr double kQVSuggestionInterCellYSpace = 0;
inline constexpr const char* kQVSuggestionCellIdentifier = "collabCell";
inline constexpr const char* kQVCollaboratorsTableCellViewID = "QVCollaboratorsTableCellView";
inline constexpr const char* kQVPendingCollaboratorTableCellViewID = "QVPendingCollaboratorTableCellView";

// The role chooser of a collaborator row and of the invitation line. Which options it offers is
// set through the render flags; `selectedValue` is the role (0: remove) the user last chose.
class QVCollaboratorRolePopUp : public platform::ui::PopUpButton {
public:
    explicit QVCollaboratorRolePopUp(platform::ui::Rect frame = {}, bool pullsDown = false);
    static std::shared_ptr<QVCollaboratorRolePopUp> create(platform::ui::Rect frame = {}, bool pullsDown = false);

    bool renderOwner = false;
    bool renderRemove = false;
    bool renderEditor = false;
    bool renderViewer = false;
    bool renderCommenter = false;
    bool isImagesEnabled = true;
    // Every choice is sent, also one equal to the last.
    platform::reactive::Property<std::optional<long>> selectedValue;

    // Role number (or "menuSeparatorKey") to its option; built once per process.
    static const std::map<std::string, std::shared_ptr<QVMenuItem>>& options();
    static std::shared_ptr<QVMenuItem> optionForRole(long role);
    std::vector<std::shared_ptr<QVMenuItem>> visibleOptions() const;
    void update();
    void menuItemPressed(const std::shared_ptr<platform::ui::MenuItem>& item);
    void updateMenuItem(const std::shared_ptr<platform::ui::MenuItem>& item);
    void updateRenderCollaboratorRole(long role);
    void updateMenuForCollaboratorRole(long role);
    // Sets `selectedValue` only; the owner reads as editor.
    void selectItemForRole(long role);
    bool showsArrows() const { return arrowPosition() != platform::ui::PopUpArrowPosition::None; }
    void setShowsArrows(bool shows);
};

// Receives what the user does in a collaborator row.
class QVCollaboratorListProtocol {
public:
    virtual ~QVCollaboratorListProtocol() = default;
    virtual void didChangeRoleOfCollaboratorTo(const QVQDCollaborator& collaborator, long role) = 0;
    virtual void removeCollaborator(const QVQDCollaborator& collaborator) = 0;
};

// One collaborator: avatar, name and the role pop-up the permission matrix allows. Rows come
// from the interface builder of the same name (`create` builds through it).
class QVCollaboratorsTableCellView : public platform::ui::View {
public:
    QVCollaboratorsTableCellView();
    static std::shared_ptr<QVCollaboratorsTableCellView> create();
    void awakeFromBuild() override;

    bool canInviteForCommenting = false;
    std::shared_ptr<platform::ui::Image> image() const { return m_image; }
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    std::weak_ptr<QVCollaboratorListProtocol> collaboratorListDelegate;
    const std::optional<QVQDCollaborator>& collaborator() const { return m_collaborator; }
    void setCollaborator(const std::optional<QVQDCollaborator>& collaborator);
    const std::optional<QVQDCollaborator>& loggedInCollaborator() const { return m_loggedIn; }
    void setLoggedInCollaborator(const std::optional<QVQDCollaborator>& collaborator);

    const std::shared_ptr<platform::ui::TextField>& nameField() const { return m_nameField; }
    const std::shared_ptr<platform::ui::ImageView>& profileView() const { return m_profileView; }
    const std::shared_ptr<QVCollaboratorRolePopUp>& collaboratorPopUp() const { return m_popUp; }
    const std::shared_ptr<platform::ui::Button>& removeButton() const { return m_removeButton; }

    void updateNameField();
    void updatePopUp();
    void removeClicked();
    bool isFlipped() const override { return true; }

private:
    friend platform::ui::BuildResult qv_buildCollaboratorsTableCellView();
    void showRoleOfCollaborator();

    std::shared_ptr<platform::ui::Image> m_image;
    std::optional<QVQDCollaborator> m_collaborator;
    std::optional<QVQDCollaborator> m_loggedIn;
    std::shared_ptr<platform::ui::TextField> m_nameField;
    std::shared_ptr<platform::ui::ImageView> m_profileView;
    std::shared_ptr<QVCollaboratorRolePopUp> m_popUp;
    std::shared_ptr<platform::ui::Button> m_removeButton;
    platform::reactive::Disposable m_selection;
    bool m_awoken = false;
};

// An address invited during this dialog.
class QVPendingCollaboratorTableCellView : public platform::ui::View {
public:
    QVPendingCollaboratorTableCellView();
    static std::shared_ptr<QVPendingCollaboratorTableCellView> create();
    const std::string& email() const { return m_email; }
    void setEmail(const std::string& email);
    const std::shared_ptr<platform::ui::TextField>& infoField() const { return m_infoField; }
    const std::shared_ptr<platform::ui::TextField>& emailField() const { return m_emailField; }
    bool isFlipped() const override { return true; }

private:
    std::string m_email;
    std::shared_ptr<platform::ui::TextField> m_infoField;
    std::shared_ptr<platform::ui::TextField> m_emailField;
};

// The list of both the suggestions and the collaborators: no header, 44-point rows, and it never
// takes the keyboard focus, so typing stays in the search field.
class QVCollaboratorsTableView : public platform::ui::TableView {
public:
    explicit QVCollaboratorsTableView(const std::shared_ptr<platform::ui::TableColumn>& column);
    static std::shared_ptr<QVCollaboratorsTableView> create(const std::shared_ptr<platform::ui::TableColumn>& column);
    bool acceptsFirstResponder() const override { return false; }
    // Sent after a click has changed the selection.
    std::function<void()> clickAction;
    void mouseDown(const platform::ui::Event& event) override;
};
using QVSuggestionTableView = QVCollaboratorsTableView;

// A column that leaves the list's padding on both sides.
std::shared_ptr<platform::ui::TableColumn> qv_collaboratorsTableColumn(const std::string& identifier, double width);

// The signed-in user's own entry, to which the rows compare the others.
class QVCollaboratorsViewModelProtocol {
public:
    virtual ~QVCollaboratorsViewModelProtocol() = default;
    virtual std::optional<QVQDCollaborator> loggedInCollaborator() const = 0;
};

using QVCollaboratorsItem = std::variant<std::string, QVQDCollaborator>;

// Pending addresses and collaborators, in the given order.
class QVCollaboratorsTableViewDelegate final : public platform::ui::TableViewDelegate {
public:
    QVCollaboratorsTableViewDelegate(std::vector<QVCollaboratorsItem> items, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::shared_ptr<QVCollaboratorsViewModelProtocol> viewModel, std::weak_ptr<QVCollaboratorListProtocol> collaboratorListDelegate);

    const std::vector<QVCollaboratorsItem>& items() const { return m_items; }
    std::shared_ptr<platform::ui::View> tableViewViewForTableColumnRow(platform::ui::TableView& tableView,
        platform::ui::TableColumn* column, long row) override;
    void setupCellWithCollaborator(QVCollaboratorsTableCellView& cell, const QVQDCollaborator& collaborator);
    double tableViewHeightOfRow(platform::ui::TableView&, long) override { return kQVSuggestionTableViewRowHeight; }

private:
    std::vector<QVCollaboratorsItem> m_items;
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    std::shared_ptr<QVCollaboratorsViewModelProtocol> m_viewModel;
    std::weak_ptr<QVCollaboratorListProtocol> m_listDelegate;
};

// One suggested contact, the typed text in bold inside the name.
class QVSuggestionTableCellView : public platform::ui::View {
public:
    QVSuggestionTableCellView();
    static std::shared_ptr<QVSuggestionTableCellView> create();

    const std::string& name() const { return m_name; }
    void setName(const std::string& name);
    const std::string& email() const { return m_email; }
    void setEmail(const std::string& email);
    platform::ui::Range highlightRange() const { return m_highlight; }
    void setHighlightRange(platform::ui::Range range);
    std::shared_ptr<platform::ui::Image> image() const { return m_image; }
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    const std::shared_ptr<platform::ui::TextField>& nameField() const { return m_nameField; }
    const std::shared_ptr<platform::ui::ImageView>& profileView() const { return m_profileView; }
    bool isFlipped() const override { return true; }

private:
    void rebuildText();

    std::string m_name;
    std::string m_email;
    platform::ui::Range m_highlight { platform::ui::NotFound, 0 };
    std::shared_ptr<platform::ui::Image> m_image;
    std::shared_ptr<platform::ui::TextField> m_nameField;
    std::shared_ptr<platform::ui::ImageView> m_profileView;
};

// Draws the selection as a filled and stroked rectangle in the selected-menu colour.
class QVSuggestionTableRowView final : public platform::ui::TableRowView {
public:
    void drawSelectionInRect(const platform::ui::Rect& dirtyRect) override;
    bool interiorBackgroundIsDark() const { return isSelected(); }
};

// The byte range of the first occurrence of `needle` in `name`, ignoring ASCII letter case;
// location NotFound when there is none or the needle is empty.
platform::ui::Range qv_highlightRangeInName(const std::string& name, const std::optional<std::string>& needle);

class QVSuggestionTableViewDelegate final : public platform::ui::TableViewDelegate {
public:
    explicit QVSuggestionTableViewDelegate(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager);
    QVSuggestionTableViewDelegate(std::vector<QVContact> items, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::optional<std::string> stringToHighlight);

    std::vector<QVContact> items;
    std::optional<std::string> stringToHighlight;

    std::shared_ptr<platform::ui::View> tableViewViewForTableColumnRow(platform::ui::TableView& tableView,
        platform::ui::TableColumn* column, long row) override;
    std::shared_ptr<platform::ui::TableRowView> tableViewRowViewForRow(platform::ui::TableView& tableView, long row) override;
    double tableViewHeightOfRow(platform::ui::TableView&, long) override { return kQVSuggestionTableViewRowHeight; }

private:
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
};

// The framed number of collaborators in the section's header: a plain rectangle, 3 points of
// space left and right and 5 above and below. It is laid out by the section's builder, and waking
// from a build makes it the read-only, borderless label it is meant to be.
class QVNumberOfCollabsLabelCell final : public platform::ui::TextFieldCell {
public:
    platform::ui::Rect drawingRectForBounds(const platform::ui::Rect& bounds) const override;
    void drawWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
};

class QVNumberOfCollabsLabel final : public QVSimpleTextField {
public:
    explicit QVNumberOfCollabsLabel(platform::ui::Rect frame = {});
    static std::shared_ptr<QVNumberOfCollabsLabel> create(platform::ui::Rect frame = {});
    std::shared_ptr<platform::ui::Cell> makeCell() const override;
    void awakeFromBuild() override;
};

// The row's interface builder, registered under kQVCollaboratorsTableCellViewID.
platform::ui::BuildResult qv_buildCollaboratorsTableCellView();
