#pragma once

#include <platform/ui/cell.h>
#include <platform/ui/view.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class TextView;

// A view that shows a cell and sends an action: a callable, or an action name sent to its
// target (or, without one, along the responder chain). Clicks: mouse down highlights, mouse up
// inside sends the action. The cell is made on first use by `makeCell`, which subclasses
// override in place of the platform's cell class.
//
// Observable keys: "enabled", "stringValue", "objectValue" besides View's.
class Control : public View {
public:
    using ActionCallback = std::function<void(const std::shared_ptr<Control>& sender)>;

    explicit Control(Rect frame = {});
    ~Control() override;

    std::shared_ptr<Cell> cell() const;
    void setCell(const std::shared_ptr<Cell>& cell);
    virtual std::shared_ptr<Cell> makeCell() const;

    bool isEnabled() const { return cell()->isEnabled(); }
    virtual void setEnabled(bool enabled);
    bool isHighlighted() const { return cell()->isHighlighted(); }
    void setHighlighted(bool highlighted);

    // Target and action.
    std::shared_ptr<Responder> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target) { m_target = target; }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    void setOnAction(ActionCallback callback) { m_callback = std::move(callback); }
    bool hasAction() const { return m_callback || !m_action.empty(); }
    bool sendAction();
    bool sendAction(const std::string& action, const std::shared_ptr<Responder>& target);
    virtual void performClick(const std::shared_ptr<Object>& sender = nullptr);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    long tag() const override { return cell()->tag(); }
    void setTag(long tag) { cell()->setTag(tag); }
    Font font() const { return cell()->font(); }
    virtual void setFont(const Font& font);
    TextAlignment alignment() const { return cell()->alignment(); }
    virtual void setAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return cell()->lineBreakMode(); }
    void setLineBreakMode(LineBreakMode mode);
    ControlSize controlSize() const { return cell()->controlSize(); }
    void setControlSize(ControlSize size) { cell()->setControlSize(size); }
    FocusRingType focusRingType() const { return cell()->focusRingType(); }
    void setFocusRingType(FocusRingType type) { cell()->setFocusRingType(type); }

    // Values.
    virtual std::string stringValue() const;
    virtual void setStringValue(const std::string& value);
    virtual AttributedString attributedStringValue() const;
    virtual void setAttributedStringValue(const AttributedString& value);
    double doubleValue() const;
    void setDoubleValue(double value);
    long integerValue() const;
    void setIntegerValue(long value);
    const std::any& objectValue() const { return cell()->objectValue(); }
    void setObjectValue(std::any value);

    bool refusesFirstResponder() const { return m_refusesFirstResponder; }
    void setRefusesFirstResponder(bool refuses) { m_refusesFirstResponder = refuses; }
    bool acceptsFirstResponder() const override;
    bool canBecomeKeyView() const override;

    virtual void sizeToFit();
    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;

    // The field editor while this control's text is being edited.
    virtual std::shared_ptr<TextView> currentEditor() const { return nullptr; }
    virtual bool abortEditing() { return false; }
    virtual void validateEditing() {}

protected:
    // Mouse tracking: the click ended inside.
    virtual void trackedClick(const Event& event);
    bool isTracking() const { return m_tracking; }

private:
    mutable std::shared_ptr<Cell> m_cell;
    std::weak_ptr<Responder> m_target;
    std::string m_action;
    ActionCallback m_callback;
    bool m_continuous = false;
    bool m_refusesFirstResponder = false;
    bool m_tracking = false;
};

} // namespace platform::ui
