#pragma once

#include <app/container/service_key.h>

#include <platform/reactive/property.h>

#include <memory>

// Template updates as the application menu sees them.
class QVTemplateUpdateControllerProtocol {
public:
    virtual ~QVTemplateUpdateControllerProtocol() = default;
    // Whether a template update runs; observable.
    virtual const platform::reactive::Property<bool>& isUpdating() const = 0;
    virtual void clearTemplateCache() = 0;
};

class QVTemplateUpdateSchedulerProtocol {
public:
    virtual ~QVTemplateUpdateSchedulerProtocol() = default;
};

// This edition downloads no templates: no update ever runs and there is no cache to clear.
class TemplateUpdateController final : public QVTemplateUpdateControllerProtocol {
public:
    const platform::reactive::Property<bool>& isUpdating() const override { return m_isUpdating; }
    void clearTemplateCache() override {}

private:
    platform::reactive::Property<bool> m_isUpdating { false };
};

// Nothing to schedule; the application keeps one for the process all the same.
class TemplateUpdateScheduler final : public QVTemplateUpdateSchedulerProtocol {};

KEVRA_SERVICE_KEY(QVTemplateUpdateControllerProtocol, "QVTemplateUpdateControllerProtocol");
KEVRA_SERVICE_KEY(QVTemplateUpdateSchedulerProtocol, "QVTemplateUpdateSchedulerProtocol");
KEVRA_SERVICE_KEY(TemplateUpdateController, "TemplateUpdateController");
KEVRA_SERVICE_KEY(TemplateUpdateScheduler, "TemplateUpdateScheduler");
