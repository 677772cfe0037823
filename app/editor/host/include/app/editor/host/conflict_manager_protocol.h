#pragma once

#include <app/library/kevra.h>

#include <functional>
#include <memory>

// Where a conflict resolution reports back: the open kevra is saved first, and the kevra the
// resolution yields is opened in its place.
class QVConflictManagerDelegate {
public:
    virtual ~QVConflictManagerDelegate() = default;
    virtual void forceSaveChangesWithClosingWindowAfterCompletionHandler(std::function<void()> completion) = 0;
    virtual void conflictManagerWillProceedWithOpeningKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The dashboard's conflict resolutions, as the editor window asks for them.
class QVConflictManagerProtocol {
public:
    virtual ~QVConflictManagerProtocol() = default;
    virtual void saveACopyOfKevra(const std::shared_ptr<const QVKevra>& kevra, const std::shared_ptr<QVConflictManagerDelegate>& delegate) = 0;
    virtual void discardMyChangesOfKevra(const std::shared_ptr<const QVKevra>& kevra, const std::shared_ptr<QVConflictManagerDelegate>& delegate) = 0;
    virtual void keepMyVersionOfKevra(const std::shared_ptr<const QVKevra>& kevra, const std::shared_ptr<QVConflictManagerDelegate>& delegate) = 0;
};
