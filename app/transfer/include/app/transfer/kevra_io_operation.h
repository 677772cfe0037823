#pragma once

#include <app/foundation/async/operation.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <memory>
#include <mutex>
#include <string>

class QVKevra;
class QVKevraIOOperation;

enum QVKevraIOOperationKind : unsigned {
    QVKevraIOOperationKindImport = 0,
    QVKevraIOOperationKindExport = 1, // a storage snapshot too
};

// Told by a job, from the job's own thread, as it goes and once when it ends.
class QVKevraIOOperationDelegate {
public:
    virtual ~QVKevraIOOperationDelegate() = default;
    virtual void ioOperationDidUpdateProgress(QVKevraIOOperation& operation, float progress) = 0;
    virtual void ioOperationDidFinish(QVKevraIOOperation& operation) = 0;
    virtual void ioOperationDidCancel(QVKevraIOOperation& operation) = 0;
    virtual void ioOperationDidFailWithError(QVKevraIOOperation& operation, const Error& error) = 0;
};

// One import, export or snapshot job. It tells its delegate how it ended before it calls
// `done`.
class QVKevraIOOperation : public QVOperation {
public:
    std::shared_ptr<QVKevraIOOperationDelegate> delegate() const
    {
        std::lock_guard guard(m_delegateLock);
        return m_delegate.lock();
    }
    void setDelegate(std::weak_ptr<QVKevraIOOperationDelegate> delegate)
    {
        std::lock_guard guard(m_delegateLock);
        m_delegate = std::move(delegate);
    }

    virtual unsigned kind() const = 0;
    // The bundle being imported, or the file being exported to.
    virtual platform::foundation::URL url() const = 0;
    // The kevra being exported; an import may have none until it has made one.
    virtual std::shared_ptr<QVKevra> kevra() const = 0;
    virtual float progress() const = 0;

private:
    mutable std::mutex m_delegateLock;
    std::weak_ptr<QVKevraIOOperationDelegate> m_delegate;
};

// A factory of one kind of job, found by its service name.
class QVKevraIOService {
public:
    virtual ~QVKevraIOService() = default;
    virtual std::string serviceName() const = 0;
};
