#pragma once

#include <platform/ui/box.h>
#include <platform/ui/color.h>
#include <platform/ui/view.h>

#include <memory>
#include <optional>

// Plain containers: flipped, ones that stop mouse-up events, a filled background and a
// flipped box.

class QVFlippedView : public platform::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Mouse-up events end here instead of travelling up the responder chain.
class QVRootView : public platform::ui::View {
public:
    using View::View;
    void mouseUp(const platform::ui::Event&) override {}
};

// The content view of the editor window and of the modal progress sheet.
class QVBackgroundView : public platform::ui::View {
public:
    using View::View;
    static std::shared_ptr<QVBackgroundView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVBackgroundView>(frame); }

    std::optional<platform::ui::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);

    void awakeFromBuild() override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    void mouseUp(const platform::ui::Event&) override {}

private:
    std::optional<platform::ui::Color> m_backgroundColor;
};

class QVBoxView : public platform::ui::Box {
public:
    using Box::Box;
    bool isFlipped() const override { return true; }
    void awakeFromBuild() override;
};
