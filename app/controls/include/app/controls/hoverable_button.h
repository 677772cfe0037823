#pragma once

#include <platform/ui/button.h>
#include <platform/ui/tracking_area.h>

#include <memory>

// A push button that knows whether the pointer is over it, through one tracking area over its
// bounds that every tracking update replaces. Main thread only.
class QVHoverableButton : public platform::ui::Button {
public:
    explicit QVHoverableButton(platform::ui::Rect frame = {});

    bool isHovered() const { return m_isHovered; }
    virtual void setIsHovered(bool hovered) { m_isHovered = hovered; }
    std::shared_ptr<platform::ui::TrackingArea> trackingArea() const { return m_trackingArea; }

    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;

private:
    bool m_isHovered = false;
    std::shared_ptr<platform::ui::TrackingArea> m_trackingArea;
};
