#pragma once

#include <app/container/service_key.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/ui/animation.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>

#include <memory>
#include <vector>

// An entry of a ribbon's view animation: true hides the view when the slide ends, false
// shows it when the slide starts.
inline constexpr const char* kQVHideWhenFinishedKey = "QVHideWhenFinished";

// A band across the top of the home screen, shown while its flag is true.
class QVRibbonProtocol {
public:
    virtual ~QVRibbonProtocol() = default;
    virtual std::shared_ptr<platform::ui::View> ribbonView() = 0;
    // Changes on the main thread.
    virtual const platform::reactive::Property<bool>& shouldShowRibbon() const = 0;
};

// Slides ribbons into the band from above and out again, in 0.3 s.
class QVRibbonAnimator final : public platform::ui::ViewAnimationDelegate, public std::enable_shared_from_this<QVRibbonAnimator> {
public:
    static constexpr double kBandHeight = 30.0;
    static constexpr double kDuration = 0.3;

    // A view already in the asked state, or outside any band, is left alone.
    void animateRibbonToVisible(const std::shared_ptr<platform::ui::View>& view, bool visible);

    bool animationShouldStart(platform::ui::ViewAnimation& animation) override;
    void animationDidEnd(platform::ui::ViewAnimation& animation) override;
};

// The band that hosts the ribbons, 30 points high; later ribbons lie above earlier ones.
// Each ribbon shows on its own flag alone.
class QVRibbonViewController final : public platform::ui::ViewController {
public:
    static std::shared_ptr<QVRibbonViewController> create(std::vector<std::shared_ptr<QVRibbonProtocol>> ribbons,
        std::shared_ptr<QVRibbonAnimator> animator);
    ~QVRibbonViewController() override;

    const std::vector<std::shared_ptr<QVRibbonProtocol>>& ribbons() const { return m_ribbons; }
    const std::shared_ptr<QVRibbonAnimator>& animator() const { return m_animator; }

    void loadView() override;
    void viewDidAppear() override;

    QVRibbonViewController(std::vector<std::shared_ptr<QVRibbonProtocol>> ribbons, std::shared_ptr<QVRibbonAnimator> animator);

private:
    const std::vector<std::shared_ptr<QVRibbonProtocol>> m_ribbons;
    const std::shared_ptr<QVRibbonAnimator> m_animator;
    platform::reactive::CompositeDisposable m_watching;
};

KEVRA_SERVICE_KEY(QVRibbonAnimator, "QVRibbonAnimator");
KEVRA_SERVICE_KEY(QVRibbonViewController, "QVRibbonViewController");
