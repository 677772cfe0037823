#pragma once

#include <platform/ui/image.h>
#include <platform/ui/image_view.h>
#include <platform/ui/observation.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <optional>

// A borderless label that becomes an editable field on demand, with a small edit icon just
// right of its text: the title of a kevra card. While editing it draws its background,
// scrolls and grows with the text up to `maxWidth`; at the end its earlier background and
// line-break settings return, and `isEditingCanceled` tells an Escape from a commit.
class QVEditableTextField : public platform::ui::TextField {
public:
    explicit QVEditableTextField(platform::ui::Rect frame = {});
    // The field with its icon, its width and its application-wide icon-click monitor.
    static std::shared_ptr<QVEditableTextField> create(platform::ui::Rect frame = {});
    ~QVEditableTextField() override;

    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing) { m_isEditing = editing; }
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width) { m_maxWidth = width; }
    bool shouldResizeOnEditing() const { return m_shouldResizeOnEditing; }
    void setShouldResizeOnEditing(bool resize) { m_shouldResizeOnEditing = resize; }
    bool alwaysShowEditIcon() const { return m_alwaysShowEditIcon; }
    void setAlwaysShowEditIcon(bool show) { m_alwaysShowEditIcon = show; }
    bool isEditingCanceled() const { return m_isEditingCanceled; }
    void setIsEditingCanceled(bool canceled) { m_isEditingCanceled = canceled; }
    std::shared_ptr<platform::ui::Image> editImage() const { return m_editImage; }
    void setEditImage(const std::shared_ptr<platform::ui::Image>& image) { m_editImage = image; }
    std::shared_ptr<platform::ui::Image> hoveredEditImage() const { return m_hoveredEditImage; }
    void setHoveredEditImage(const std::shared_ptr<platform::ui::Image>& image) { m_hoveredEditImage = image; }
    std::shared_ptr<platform::ui::ImageView> editIcon() const { return m_editIcon; }

    void setEditable(bool editable) override;
    void setStringValue(const std::string& value) override;
    void setAttributedStringValue(const platform::ui::AttributedString& value) override;
    bool becomeFirstResponder() override;
    void textDidChange(const platform::ui::Notification& notification) override;
    void textDidEndEditing(const platform::ui::Notification& notification) override;
    bool textViewDoCommandBySelector(platform::ui::TextView& textView, const std::string& selector) override;
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    platform::ui::Size intrinsicContentSize() const override;

    void adjustEditIcon(bool hovered);
    void adjustSize();
    void adjustEditIconPosition(std::optional<double> width = std::nullopt);

private:
    void setUp();
    // The icon click: consumes a left-mouse-up on the icon, starting an edit when it may.
    std::optional<platform::ui::Event> handleMouseUp(const platform::ui::Event& event);
    double iconGap() const { return drawsBackground() ? 5 : 10; }

    bool m_isEditing = false;
    double m_maxWidth = 0;
    bool m_shouldResizeOnEditing = true;
    bool m_alwaysShowEditIcon = true;
    bool m_isEditingCanceled = false;
    std::shared_ptr<platform::ui::Image> m_editImage;
    std::shared_ptr<platform::ui::Image> m_hoveredEditImage;
    std::shared_ptr<platform::ui::ImageView> m_editIcon;
    double m_editIconYDisplacement = -2;
    std::shared_ptr<platform::ui::TrackingArea> m_trackingArea;
    std::shared_ptr<platform::ui::Object> m_eventMonitor;
    platform::ui::ObservationToken m_masksObservation;
    std::optional<platform::ui::AttributedString> m_originalText;
    std::optional<platform::ui::Color> m_originalBackgroundColor;
    bool m_originalDrawsBackground = false;
    platform::ui::LineBreakMode m_originalLineBreakMode = platform::ui::LineBreakMode::TruncatingTail;
};
