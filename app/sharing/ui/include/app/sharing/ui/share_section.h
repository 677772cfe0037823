#pragma once

#include <app/controls/plain_views.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/image_view.h>
#include <platform/ui/layer.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view_controller.h>

#include <memory>
#include <optional>
#include <string>

// What a share dialog section's content offers its frame: the status line shown while it is
// closed, whether it and the section below are open, and an optional header view.
class QVShareSectionProtocol : public platform::ui::ViewController {
public:
    QVShareSectionProtocol() = default;
    explicit QVShareSectionProtocol(std::string builderName) : ViewController(std::move(builderName)) {}
    platform::reactive::Property<std::shared_ptr<platform::ui::Image>> statusIcon;
    platform::reactive::Property<std::optional<std::string>> statusDescription;
    platform::reactive::Property<bool> opened;
    platform::reactive::Property<bool> belowOpened;
    virtual std::shared_ptr<platform::ui::View> customView() const { return nullptr; }
};

// Whether the drop-up button has to turn: only when it is 2 degrees or more from where it
// should point (turned half-way round while the section is open).
bool qv_dropUpButtonNeedsTurn(double currentRadians, bool closed);
double qv_dropUpButtonTargetRadians(bool closed);

// One collapsible section of the share dialog: a header with a drop-up button and the status
// line, and a box with the content that grows when the section opens.
class QVShareSectionViewController final : public platform::ui::ViewController {
public:
    static std::shared_ptr<QVShareSectionViewController> create(platform::ui::Point position, double width, bool opened,
        std::shared_ptr<QVShareSectionProtocol> contentController);
    explicit QVShareSectionViewController(std::shared_ptr<QVShareSectionProtocol> contentController);

    const std::shared_ptr<QVShareSectionProtocol>& contentController() const { return m_content; }
    platform::reactive::Property<bool> opened;
    platform::reactive::Property<bool> openEnabled { true };
    double openedHeight() const { return m_openedHeight; }
    double closedHeight() const;
    double currentHeight() const { return opened.value() ? openedHeight() : closedHeight(); }
    // Sends true each time the toggle runs.
    platform::reactive::Signal<bool> toggleSignal() const;
    void close() { opened.setValue(false); }
    // Starts following `opened`: the box and the button animate from now on.
    void viewDidAppear();

    const std::shared_ptr<platform::ui::Button>& dropUpButton() const { return m_dropUp; }
    const std::shared_ptr<platform::ui::Button>& headerButton() const { return m_header; }
    const std::shared_ptr<QVBoxView>& boxView() const { return m_box; }
    const std::shared_ptr<platform::ui::Box>& horizontalLine() const { return m_line; }
    const std::shared_ptr<platform::ui::ImageView>& statusIconView() const { return m_iconView; }
    const std::shared_ptr<platform::ui::TextField>& statusDescriptionLabel() const { return m_statusLabel; }

private:
    void build(platform::ui::Point position, double width, bool opened);
    void showBox(bool open);
    // Shows the content down to `height` of the section, from below the header's line or,
    // once the status line has gone, from the top.
    void clipContent(double height, bool withHeaderLine);
    void turnDropUpButton(bool closed);

    std::shared_ptr<QVShareSectionProtocol> m_content;
    double m_openedHeight = 0;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_toggle;
    std::shared_ptr<platform::ui::Button> m_dropUp, m_header;
    std::shared_ptr<QVBoxView> m_box;
    std::shared_ptr<platform::ui::Box> m_line;
    std::shared_ptr<platform::ui::ImageView> m_iconView;
    std::shared_ptr<platform::ui::TextField> m_statusLabel;
    std::shared_ptr<platform::ui::Layer> m_contentMask;
    unsigned m_toggles = 0; // box shows and hides so far
    platform::reactive::CompositeDisposable m_bindings;
    bool m_appeared = false;
};
