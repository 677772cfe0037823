#pragma once

#include <app/sharing/ui/collaborator_rows.h>
#include <app/foundation/ui/array_table_data_source.h>

#include <platform/reactive/property.h>
#include <platform/ui/popover.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr double kQVSuggestionTextFieldMaxResults = 4;
inline constexpr const char* kQVSuggestionColumnIdentifier = "collabColumn";

// The field in which the user types whom to invite. It lists the contacts it is given under
// itself and keeps the keyboard: Return or Tab takes the selected one, the arrows move the
// selection, Escape closes the list. The picked contact is `selectedContact`, its address the text.
class QVSuggestionTextField : public platform::ui::TextField {
public:
    QVSuggestionTextField(platform::ui::Rect frame, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager);
    static std::shared_ptr<QVSuggestionTextField> create(platform::ui::Rect frame,
        std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager);
    ~QVSuggestionTextField() override;

    bool canInviteForEdit = false;
    // Set by the section on the main thread; none changes nothing.
    platform::reactive::Property<std::optional<std::vector<QVContact>>> suggestions;
    platform::reactive::Property<std::optional<QVContact>> selectedContact;
    // The text after each edit the user makes; text set from code is not announced.
    platform::reactive::Property<std::string> editedText;

    const std::shared_ptr<platform::ui::Popover>& autocompletePopover() const { return m_popover; }
    const std::shared_ptr<QVSuggestionTableView>& autocompleteTableView() const { return m_table; }
    const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<QVSuggestionTableViewDelegate>& suggestionTableViewDelegate() const { return m_delegate; }

    void showPopover();
    void hidePopover();
    // Takes the selected row, if any, and closes the list.
    void insert();

    void textDidChange(const platform::ui::Notification& notification) override;
    bool textViewDoCommandBySelector(platform::ui::TextView& textView, const std::string& selector) override;

private:
    void awake();
    void setSuggestions(const std::vector<QVContact>& contacts);
    void moveSelection(int step);

    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnails;
    std::shared_ptr<QVTableViewDataSource> m_dataSource;
    std::shared_ptr<QVSuggestionTableViewDelegate> m_delegate;
    std::shared_ptr<QVSuggestionTableView> m_table;
    std::shared_ptr<platform::ui::ScrollView> m_scrollView;
    std::shared_ptr<platform::ui::Popover> m_popover;
    platform::reactive::Disposable m_observation;
    std::shared_ptr<platform::ui::Object> m_returnMonitor;
};
