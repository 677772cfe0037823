#pragma once

#include <app/controls/card_button.h>
#include <app/controls/command_binding.h>

#include <platform/reactive/signal.h>
#include <platform/ui/image.h>
#include <platform/ui/animation.h>
#include <platform/ui/layer.h>
#include <platform/ui/view.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The sync icon of a card's strip, turning once a second while a transfer runs.
class QVSyncSpinner : public platform::ui::Layer {
public:
    static std::shared_ptr<QVSyncSpinner> create() { return std::make_shared<QVSyncSpinner>(); }
    QVSyncSpinner();

    // Adds the turn unless one is already running.
    void startAnimation();
    // Removes every animation and puts the icon upright.
    void stopAnimation();
    std::shared_ptr<platform::ui::BasicAnimation> rotationAnimation() const { return m_rotationAnimation; }

private:
    std::shared_ptr<platform::ui::BasicAnimation> m_rotationAnimation;
};

// One item of the strip: a text, an image, a button, the spinner, or an object of another
// kind, which takes no room. Texts compare by value, everything else by identity.
using QVListItemInfoItem = std::variant<std::string, std::shared_ptr<platform::ui::Image>, std::shared_ptr<platform::ui::Button>,
    std::shared_ptr<QVSyncSpinner>, std::shared_ptr<platform::ui::Object>>;
using QVListItemInfoItems = std::vector<QVListItemInfoItem>;

// What the strip shows: left-aligned and right-aligned items, either side absent. Empty when
// both sides are absent.
struct QVListItemInfoContent {
    std::optional<QVListItemInfoItems> left;
    std::optional<QVListItemInfoItems> right;
    bool isEmpty() const { return !left && !right; }
    bool operator==(const QVListItemInfoContent&) const = default;
};

// The latest values of the kevra's states that the strip tells about (the numbers of
// `QVKevra`: sync state 0 idle, 1 queued, 2 transferring; local state 0 none, 1 local copy;
// online state 0 local only … 4 conflict; last sync result 0 none, 1 success, 2 failed, 3 aborted).
struct QVListItemSyncStates {
    std::uint64_t syncState = 0;
    std::uint64_t lastSyncResult = 0;
    bool isNotYetDownloaded = false;
    bool canBeSynced = false;
    std::uint64_t localState = 0;
    std::uint64_t onlineState = 0;
    bool isEmptyModel = false;
};

// The strip's content chosen from the states, as kinds of items and text keys, before any
// item is made. The first matching rule wins.
struct QVListItemInfoPlan {
    enum class Element { Text, FailedImage, Spinner, DownloadButton, TryAgainButton, ResolveButton };
    struct Entry {
        Element element;
        std::string key; // for texts
        bool operator==(const Entry&) const = default;
    };
    std::optional<std::vector<Entry>> left;
    std::optional<std::vector<Entry>> right;
    bool isEmpty() const { return !left && !right; }
    bool operator==(const QVListItemInfoPlan&) const = default;

    static QVListItemInfoPlan forStates(const QVListItemSyncStates& states);
};

// The narrow strip at a card's foot: a dark background with two square corners at its foot,
// a row of left-aligned items and one of right-aligned items.
class QVListItemInfoView : public platform::ui::View, public platform::ui::LayerDelegate {
public:
    static constexpr double kEdgeInset = 16;
    static constexpr double kItemGap = 10;

    // Use `create`: the view draws its background through its own layer.
    explicit QVListItemInfoView(platform::ui::Rect frame = {});
    static std::shared_ptr<QVListItemInfoView> create(platform::ui::Rect frame = {});

    bool isFlipped() const override { return true; }
    void drawLayer(platform::ui::Layer& layer, platform::ui::GraphicsContext& context) override;

    // Replaces the content with the two lists (absent meaning none).
    void updateLeftAlignedItems(const std::optional<QVListItemInfoItems>& left, const std::optional<QVListItemInfoItems>& right);
    // Places one item and answers the width it takes (0 for an object of another kind).
    double renderOneItem(const QVListItemInfoItem& item, double x, bool fromRight, double maxWidth);

    static double renderString(const std::string& text, platform::ui::View& view, double x, bool fromRight, double maxWidth);
    static double renderImage(const std::shared_ptr<platform::ui::Image>& image, platform::ui::Layer& layer, double x, bool fromRight, double maxWidth);
    static double renderButton(const std::shared_ptr<platform::ui::Button>& button, platform::ui::View& view, double x, bool fromRight, double maxWidth);
    static double renderLayer(const std::shared_ptr<QVSyncSpinner>& item, platform::ui::Layer& layer, double x, bool fromRight, double maxWidth);
};

// Turns a kevra's state signals into the strip's content and visibility, and owns the
// strip's buttons and spinner. Main thread only.
class QVListItemInfoViewController : public std::enable_shared_from_this<QVListItemInfoViewController> {
public:
    using NumberSignal = platform::reactive::Signal<std::uint64_t>;
    using FlagSignal = platform::reactive::Signal<bool>;

    // Every argument is required.
    static std::shared_ptr<QVListItemInfoViewController> create(const std::shared_ptr<QVListItemInfoView>& infoView,
        std::optional<NumberSignal> syncStateSignal, std::optional<NumberSignal> lastSyncResultSignal,
        std::optional<FlagSignal> isNotYetDownloadedSignal, std::optional<FlagSignal> canBeSyncedSignal,
        std::optional<NumberSignal> localStateSignal, std::optional<NumberSignal> onlineStateSignal,
        std::optional<FlagSignal> emptyModelSignal, std::shared_ptr<QVControlCommand> downloadCommand,
        std::shared_ptr<QVControlCommand> resolveCommand);
    QVListItemInfoViewController(std::shared_ptr<QVControlCommand> downloadCommand, std::shared_ptr<QVControlCommand> resolveCommand);
    ~QVListItemInfoViewController();

    // Restarts the spinner when it is still on the strip.
    void start();
    // Buttons lose hover and pressed state; the spinner stops.
    void resetButtons();
    void hide();

    std::shared_ptr<QVCardButton> downloadButton();
    std::shared_ptr<QVCardButton> syncButton();
    std::shared_ptr<QVCardButton> resolveButton();
    std::shared_ptr<QVSyncSpinner> syncSpinner();
    const std::shared_ptr<QVControlCommand>& downloadCommand() const { return m_downloadCommand; }
    const std::shared_ptr<QVControlCommand>& resolveCommand() const { return m_resolveCommand; }
    std::shared_ptr<QVListItemInfoView> infoView() const { return m_infoView.lock(); }
    void setInfoView(const std::shared_ptr<QVListItemInfoView>& view) { m_infoView = view; }

    // The items a plan names, texts looked up now.
    QVListItemInfoContent contentForPlan(const QVListItemInfoPlan& plan);

private:
    void bind(const NumberSignal& syncState, const NumberSignal& lastSyncResult, const FlagSignal& isNotYetDownloaded,
        const FlagSignal& canBeSynced, const NumberSignal& localState, const NumberSignal& onlineState, const FlagSignal& emptyModel);
    void applyHidden(bool hidden);
    void applyContent(const QVListItemInfoContent& content);
    std::shared_ptr<QVCardButton> makeButton(const std::string& titleKey, const std::shared_ptr<platform::ui::Image>& image,
        const std::shared_ptr<QVControlCommand>& command);

    std::shared_ptr<QVCardButton> m_downloadButton;
    std::shared_ptr<QVCardButton> m_syncButton;
    std::shared_ptr<QVCardButton> m_resolveButton;
    std::shared_ptr<QVSyncSpinner> m_syncSpinner;
    std::shared_ptr<QVControlCommand> m_downloadCommand;
    std::shared_ptr<QVControlCommand> m_resolveCommand;
    std::weak_ptr<QVListItemInfoView> m_infoView;

    std::vector<platform::reactive::Disposable> m_bindings;
    platform::ui::ObservationToken m_hiddenObservation;
    std::optional<bool> m_lastHidden;
    std::optional<QVListItemInfoContent> m_lastContent;
};
