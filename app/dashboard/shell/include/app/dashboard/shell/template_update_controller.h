#pragma once

#include <app/container/service_key.h>

#include <platform/reactive/property.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVKevra;
namespace platform::ui {
class Window;
}

class TemplateUpdateObserver {
public:
    virtual ~TemplateUpdateObserver() = default;
};

// Template updates as the application menu and the list see them.
class QVTemplateUpdateControllerProtocol {
public:
    virtual ~QVTemplateUpdateControllerProtocol() = default;
    virtual void startForOrgTemplatesOnly(bool orgTemplatesOnly) = 0;
    virtual void cancel() = 0;
    // A token for `removeObserverFor`.
    virtual std::string addObserver(const std::shared_ptr<TemplateUpdateObserver>& observer) = 0;
    virtual void removeObserverFor(const std::string& token) = 0;
    // Whether a template update runs; observable.
    virtual const platform::reactive::Property<bool>& isUpdating() const = 0;
    virtual bool hasFoundOrgTemplateChanges() const = 0;
    virtual void clearTemplateCache() = 0;
};

class QVTemplateUpdateSchedulerProtocol {
public:
    virtual ~QVTemplateUpdateSchedulerProtocol() = default;
    virtual void startSuppressingUpdateTriggers() = 0;
    virtual void stopSuppressingUpdateTriggers() = 0;
};

// This edition downloads no templates: no update ever runs and there is no cache to clear.
class TemplateUpdateController final : public QVTemplateUpdateControllerProtocol {
public:
    void startForOrgTemplatesOnly(bool) override {}
    void cancel() override {}
    // The observer is never called, so it is not kept.
    std::string addObserver(const std::shared_ptr<TemplateUpdateObserver>& observer) override;
    void removeObserverFor(const std::string&) override {}
    const platform::reactive::Property<bool>& isUpdating() const override { return m_isUpdating; }
    bool hasFoundOrgTemplateChanges() const override { return false; }
    void clearTemplateCache() override {}

private:
    platform::reactive::Property<bool> m_isUpdating { false };
};

// Nothing to schedule; the application keeps one for the process all the same.
class TemplateUpdateScheduler final : public QVTemplateUpdateSchedulerProtocol {
public:
    void startSuppressingUpdateTriggers() override {}
    void stopSuppressingUpdateTriggers() override {}
};

// What the user has seen of the introductions; nothing in this edition makes one.
class OnboardingStatus final {
public:
    OnboardingStatus(bool seenOnboardingKevra, bool seenDetailView, bool isOnboardingKevra, bool hasLinks, bool createdLinkUsingDesktop,
        bool seenDetailViewOnboarding)
        : seenOnboardingKevra(seenOnboardingKevra)
        , seenDetailView(seenDetailView)
        , isOnboardingKevra(isOnboardingKevra)
        , hasLinks(hasLinks)
        , createdLinkUsingDesktop(createdLinkUsingDesktop)
        , seenDetailViewOnboarding(seenDetailViewOnboarding)
    {
    }
    const bool seenOnboardingKevra, seenDetailView, isOnboardingKevra, hasLinks, createdLinkUsingDesktop, seenDetailViewOnboarding;
};

class QVOnboardingManagerProtocol {
public:
    using StatusPtr = std::shared_ptr<const OnboardingStatus>;
    virtual ~QVOnboardingManagerProtocol() = default;
    // Observable.
    virtual const platform::reactive::Property<StatusPtr>& onboardingStatus() const = 0;
    virtual void refreshFor(const std::shared_ptr<const QVKevra>& kevra) = 0;
    virtual void dismissCreateLinkOnboarding() = 0;
    virtual void dismissDashboardWelcomeOnboarding() = 0;
    virtual void dismissDashboardMoreOnboarding() = 0;
    virtual void dismissDetailViewOnboarding() = 0;
};

// This edition shows no introductions: the status is only what somebody stored.
class OnboardingManager final : public QVOnboardingManagerProtocol {
public:
    const platform::reactive::Property<StatusPtr>& onboardingStatus() const override { return m_status; }
    void setOnboardingStatus(const StatusPtr& status) { m_status.setValue(status); }
    void refreshFor(const std::shared_ptr<const QVKevra>&) override {}
    void dismissCreateLinkOnboarding() override {}
    void dismissDashboardWelcomeOnboarding() override {}
    void dismissDashboardMoreOnboarding() override {}
    void dismissDetailViewOnboarding() override {}

private:
    platform::reactive::Property<StatusPtr> m_status;
};

// Conflicts are resolved by the conflict sheet; this workflow never calls its callbacks.
class QVResolveConflictWorkflow final {
public:
    QVResolveConflictWorkflow(const std::shared_ptr<const QVKevra>&, bool) {}
    void startForWindow(const std::shared_ptr<platform::ui::Window>&) {}
    void reportCopyingResult(bool) {}

    std::function<void()> onProcessCancelled;
    std::function<void()> onChangesDiscarded;
    std::function<void(const std::string&)> onCopyingStarted;
    std::function<void()> onCopyingFailed;
    std::function<void()> onCopyingCompleted;
};

KEVRA_SERVICE_KEY(QVTemplateUpdateControllerProtocol, "QVTemplateUpdateControllerProtocol");
KEVRA_SERVICE_KEY(QVTemplateUpdateSchedulerProtocol, "QVTemplateUpdateSchedulerProtocol");
KEVRA_SERVICE_KEY(TemplateUpdateController, "TemplateUpdateController");
KEVRA_SERVICE_KEY(TemplateUpdateScheduler, "TemplateUpdateScheduler");
KEVRA_SERVICE_KEY(QVOnboardingManagerProtocol, "QVOnboardingManagerProtocol");
KEVRA_SERVICE_KEY(OnboardingManager, "OnboardingManager");
