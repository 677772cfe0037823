#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/library/kevra.h>

#include <platform/ui/image.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>

// Asks, in a sheet on the list's window, to confirm the removal of one kevra and reports the
// answer; it deletes nothing. One confirmation at a time: a start while one shows, also from
// inside an answer's callback, is ignored. Main thread only.
class QVDeleteKevraUIFlow final {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using KevraCallback = std::function<void(const KevraPtr&)>;
    enum class State : int { idle = 0, showingDialog = 1 };

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::idle; }
    const KevraPtr& kevra() const { return m_kevra; }
    void setKevra(const KevraPtr& kevra) { m_kevra = kevra; }
    const std::shared_ptr<platform::ui::Image>& previewImage() const { return m_previewImage; }
    std::shared_ptr<platform::ui::Window> window() const { return m_window; }

    void setOnDialogShown(std::function<void()> callback) { m_onDialogShown = std::move(callback); }
    void setOnDeleteConfirmed(KevraCallback callback) { m_onDeleteConfirmed = std::move(callback); }
    void setOnDeleteCancelled(KevraCallback callback) { m_onDeleteCancelled = std::move(callback); }

    // The window and the kevra are required; the image, when given, is the alert's icon.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const KevraPtr& kevra,
        const std::shared_ptr<platform::ui::Image>& previewImage);

private:
    void finish(long returnCode);
    State m_state = State::idle;
    KevraPtr m_kevra;
    std::shared_ptr<platform::ui::Image> m_previewImage;
    std::shared_ptr<platform::ui::Window> m_window;
    std::function<void()> m_onDialogShown;
    KevraCallback m_onDeleteConfirmed;
    KevraCallback m_onDeleteCancelled;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
