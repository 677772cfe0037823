#pragma once

#include <app/foundation/async/target_action_interceptor.h>

#include <platform/ui/text_field.h>

#include <memory>
#include <optional>

// The search field of the list and of the main toolbar. Only in the Brio edition does it draw
// its own flat layer (white, rounded, a 1-point border) and a rectangular focus ring. Its
// cancel button's action can be intercepted: the closures run when the button clears the
// field, before the field sends its own action.
class QVSearchField : public platform::ui::SearchField, public TargetActionCallable {
public:
    explicit QVSearchField(platform::ui::Rect frame = {});
    static std::shared_ptr<QVSearchField> create(platform::ui::Rect frame = {}) { return std::make_shared<QVSearchField>(frame); }

    virtual bool isBrioSearchField() const;
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override;
    void setBackgroundColor(const std::optional<platform::ui::Color>& color) override;
    void drawFocusRingMask();

protected:
    // Until an interception, the field itself, which goes on to clear itself.
    std::shared_ptr<void> actionTarget() const override;
    void setActionTarget(std::shared_ptr<void> target) override;

private:
    std::shared_ptr<void> m_cancelTarget;
};
