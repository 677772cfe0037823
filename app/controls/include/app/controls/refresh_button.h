#pragma once

#include <app/controls/button.h>
#include <app/controls/command_binding.h>
#include <app/controls/crossfade_text_field.h>

#include <platform/dispatch/timer.h>
#include <platform/foundation/date.h>
#include <platform/reactive/subject.h>
#include <platform/ui/font.h>
#include <platform/ui/layer.h>
#include <platform/ui/view.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVLocalizer;
class QVRelativeTimeFormatter;
class QVRefreshButton;

class QVRefreshButtonDelegate {
public:
    virtual ~QVRefreshButtonDelegate() = default;
    // Whose plural rule picks the form of the count text.
    virtual std::shared_ptr<QVLocalizer> localizerForRefreshButton(QVRefreshButton& button) = 0;
    // What writes the time of the last sync.
    virtual std::shared_ptr<QVRelativeTimeFormatter> timeFormatterForRefreshButton(QVRefreshButton& button) = 0;
};

// How the status reaches the control: idle (0) only once it has held for 1.0 s on the main
// queue, syncing (1) and updating templates (2) at once, dropping a held idle; a repeat of the
// value passed last is dropped. Main thread only.
class QVRefreshStatusFilter final {
public:
    static constexpr double kIdleHold = 1.0;
    explicit QVRefreshStatusFilter(std::function<void(std::uint64_t)> passed);
    void receive(std::uint64_t status);
    std::optional<std::uint64_t> lastPassed() const { return m_lastPassed; }

private:
    void pass(std::uint64_t status);
    std::function<void(std::uint64_t)> m_passed;
    std::shared_ptr<std::uint64_t> m_generation = std::make_shared<std::uint64_t>(0);
    std::optional<std::uint64_t> m_lastPassed;
};

// Where a turning icon comes to rest: the rest angle and the time it takes to get there.
struct QVSpinStop {
    double fromAngle = 0; // 0 … 2π
    double restAngle = 0; // π or 2π
    double duration = 0;  // |rest − from| / π seconds
    static QVSpinStop forAngle(float angle);
};

// The sync-status control of the list: a square button with the sync icon at its right end
// and, left of it, the status text (while idle with kevras not yet synced, their count), or
// while offline an offline notice and that count. Main thread only.
class QVRefreshButton : public platform::ui::View {
public:
    static constexpr double kSyncedTextRefreshInterval = 5.0;

    explicit QVRefreshButton(platform::ui::Rect frame = {});
    // A control as loaded: parts built and bound.
    static std::shared_ptr<QVRefreshButton> create(platform::ui::Rect frame);
    ~QVRefreshButton() override;

    // Builds the parts from the control's size at this moment and binds them.
    void awakeFromBuild() override;
    void viewDidMoveToWindow() override;

    std::shared_ptr<QVControlCommand> command() const { return m_command; }
    void setCommand(const std::shared_ptr<QVControlCommand>& command);
    void setFont(const platform::ui::Font& font);

    std::uint64_t buttonStatus() const { return m_buttonStatus->value(); }
    void setButtonStatus(std::uint64_t status) { m_buttonStatus->sendNext(status); }
    bool isReachable() const { return m_isReachable->value(); }
    void setIsReachable(bool reachable) { m_isReachable->sendNext(reachable); }
    std::uint64_t numberOfUnsyncedKevras() const { return m_numberOfUnsyncedKevras->value(); }
    void setNumberOfUnsyncedKevras(std::uint64_t count) { m_numberOfUnsyncedKevras->sendNext(count); }
    std::shared_ptr<QVRefreshButtonDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVRefreshButtonDelegate>& delegate) { m_delegate = delegate; }
    platform::foundation::Date lastSynced() const { return m_lastSynced; }
    void setLastSynced(platform::foundation::Date date) { m_lastSynced = date; }

    void animateSpinner(bool animate);

    std::shared_ptr<QVButton> button() const { return m_button; }
    std::shared_ptr<platform::ui::Layer> spinnerLayer() const { return m_spinnerLayer; }
    std::shared_ptr<platform::ui::Layer> offlineLayer() const { return m_offlineLayer; }
    std::shared_ptr<platform::ui::Layer> backgroundLayer() const { return m_backgroundLayer; }
    std::shared_ptr<QVCrossfadeTextField> offlineLabel() const { return m_offlineLabel; }
    std::shared_ptr<QVCrossfadeTextField> unsyncedLabel() const { return m_unsyncedLabel; }
    std::shared_ptr<QVCrossfadeTextField> statusLabel() const { return m_statusLabel; }

    // Shared helpers of the control.
    static std::string syncLabelValueWithDate(const std::optional<platform::foundation::Date>& date,
        const std::shared_ptr<QVRelativeTimeFormatter>& timeFormatter);
    static std::shared_ptr<QVCrossfadeTextField> labelWithFontColorAndFrame(const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::Layer> backgroundLayerForFrame(const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::Layer> syncIconForFrame(const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::Layer> offlineIconForFrame(const platform::ui::Rect& frame);
    static void setImageToLayer(const std::string& imageName, platform::ui::Layer& layer);
    static void startSpinAnimationOnLayer(const std::shared_ptr<platform::ui::Layer>& layer);
    static void stopSpinAnimationOnLayer(const std::shared_ptr<platform::ui::Layer>& layer);
    static void startScaleAnimationOnLayer(platform::ui::Layer& layer, bool scaleIn);
    static void startSlideAnimationOnView(const std::shared_ptr<platform::ui::View>& view, bool slideIn, double toValue);

private:
    void bind();
    void showStatus(std::uint64_t status);
    void showReachable(bool reachable);
    void animateReachable(bool reachable);
    void showCount(std::uint64_t count);
    std::string countText(std::uint64_t count);
    // The status while idle: the count of kevras not synced while there are any, else the
    // time of the last sync.
    void showIdleStatus();
    void refreshSyncedText();

    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> m_isReachable = platform::reactive::BehaviorSubject<bool>::create(false);
    std::shared_ptr<platform::reactive::BehaviorSubject<std::uint64_t>> m_buttonStatus = platform::reactive::BehaviorSubject<std::uint64_t>::create(0);
    std::shared_ptr<platform::reactive::BehaviorSubject<std::uint64_t>> m_numberOfUnsyncedKevras = platform::reactive::BehaviorSubject<std::uint64_t>::create(0);
    std::weak_ptr<QVRefreshButtonDelegate> m_delegate;
    std::shared_ptr<QVControlCommand> m_command;
    std::shared_ptr<QVButton> m_button;
    std::shared_ptr<platform::ui::Layer> m_spinnerLayer;
    std::shared_ptr<platform::ui::Layer> m_offlineLayer;
    std::shared_ptr<platform::ui::Layer> m_backgroundLayer;
    std::shared_ptr<QVCrossfadeTextField> m_offlineLabel;
    std::shared_ptr<QVCrossfadeTextField> m_unsyncedLabel;
    std::shared_ptr<QVCrossfadeTextField> m_statusLabel;
    platform::foundation::Date m_lastSynced;
    // The count as last shown, read while the count's own subject delivers it.
    std::uint64_t m_shownCount = 0;

    std::unique_ptr<QVRefreshStatusFilter> m_statusFilter;
    std::vector<platform::reactive::Disposable> m_bindings;
    platform::reactive::Disposable m_commandBinding;
    std::shared_ptr<platform::dispatch::Timer> m_syncedTextTimer;
    bool m_built = false;
};
