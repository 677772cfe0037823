#pragma once

#include <platform/dispatch/operation.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The base of long transfers and file jobs on an operation queue: `start` only begins the
// work, and the operation is finished when the subclass calls `done`, from any thread.
// Observers are told before and after each change of "isExecuting" and "isFinished".
class QVOperation : public platform::dispatch::Operation {
public:
    enum class Change { Will, Did };
    using ChangeObserver = std::function<void(const std::string& key, Change change)>;

    QVOperation() = default;

    void start() override;
    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const { return true; }
    // Ends the work: not executing, and finished.
    virtual void done();

    void addChangeObserver(ChangeObserver observer);

protected:
    // The subclass's work; it calls `done` when the work has ended.
    void main() override {}
    void setExecuting(bool executing);
    void setFinished(bool finished);

private:
    void tell(const std::string& key, Change change);
    std::recursive_mutex m_mutex;
    std::vector<ChangeObserver> m_observers;
    std::atomic<bool> m_began { false };
};
