#pragma once

#include <app/container/service_key.h>
#include <app/editor/host/document_controller.h>

#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QVKevra;
class QVSplitRouterProtocol;

class QVSplitRouterDelegate {
public:
    virtual ~QVSplitRouterDelegate() = default;
    virtual void splitRouterDidClickCreateKevraButton(QVSplitRouterProtocol& router) = 0;
    virtual void splitRouterWillOpenParameters(QVSplitRouterProtocol& router, const std::shared_ptr<QVKevra>& kevra,
        const QVShowCanvasParams& parameters) = 0;
};

// The home screen as the application router sees it.
class QVSplitRouterProtocol {
public:
    virtual ~QVSplitRouterProtocol() = default;
    virtual std::shared_ptr<platform::ui::Window> window() const = 0;
    virtual void setWindow(const std::shared_ptr<platform::ui::Window>& window) = 0;
    virtual std::shared_ptr<QVSplitRouterDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate) = 0;
    // Where a new kevra goes: the local list, or a team folder, else the synced list.
    virtual bool isCreatingAsLocalOnly() const = 0;
    virtual std::optional<std::string> selectedFolderUUID() const = 0;
    // Both return at once; the window changes on a later turn of the main queue.
    virtual void presentHomeScreen() = 0;
    virtual void hideHomeScreen() = 0;
};

// The home screen until the dashboard's own views exist: an empty view that fills the main
// window's content, with no folder selected and the synced list as the place for new kevras.
// Callable from any thread.
class SplitRouter final : public QVSplitRouterProtocol, public std::enable_shared_from_this<SplitRouter> {
public:
    static std::shared_ptr<SplitRouter> create();

    std::shared_ptr<platform::ui::Window> window() const override;
    void setWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    std::shared_ptr<QVSplitRouterDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate) override;
    bool isCreatingAsLocalOnly() const override { return false; }
    std::optional<std::string> selectedFolderUUID() const override { return std::nullopt; }
    void presentHomeScreen() override;
    void hideHomeScreen() override;

    // The view shown as the home screen; its accessibility identifier is "homeScreen".
    const std::shared_ptr<platform::ui::View>& homeView() const { return m_homeView; }

private:
    SplitRouter();
    void present();

    const std::shared_ptr<platform::ui::View> m_homeView;
    mutable std::mutex m_lock; // guards the two below
    std::shared_ptr<platform::ui::Window> m_window;
    std::weak_ptr<QVSplitRouterDelegate> m_delegate;
};

KEVRA_SERVICE_KEY(SplitRouter, "SplitRouter");
KEVRA_SERVICE_KEY(QVSplitRouterProtocol, "QVSplitRouterProtocol");
