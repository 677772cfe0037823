/*
 * Announces an operation's state changes to observers, with a Will before and a Did after each
 * change. start() claims the work and runs main(), while done() moves to finished, which is also
 * how an operation cancelled before its start ends.
 */
#include <app/foundation/async/operation.h>

void QVOperation::addChangeObserver(ChangeObserver observer)
{
    std::lock_guard guard(m_mutex);
    m_observers.push_back(std::move(observer));
}

void QVOperation::tell(const std::string& key, Change change)
{
    std::vector<ChangeObserver> observers;
    {
        // Copied under the lock and called outside it, so an observer may add another without
        // deadlock; the new one is told from the next change on.
        std::lock_guard guard(m_mutex);
        observers = m_observers;
    }
    for (const auto& observer : observers)
        observer(key, change);
}

void QVOperation::start()
{
    if (isCancelled()) {
        done();
        return;
    }
    // Checked and claimed at once, so two racing starts never both run the work.
    if (isFinished() || isExecuting() || m_began.exchange(true))
        return;
    setExecuting(true);
    main();
}

void QVOperation::done()
{
    tell("isFinished", Change::Will);
    tell("isExecuting", Change::Will);
    // The base setters are used because this class's own would announce each flag apart; here both
    // have changed before the first Did.
    Operation::setExecuting(false);
    Operation::setFinished(true);
    tell("isExecuting", Change::Did);
    tell("isFinished", Change::Did);
}

void QVOperation::setExecuting(bool executing)
{
    tell("isExecuting", Change::Will);
    Operation::setExecuting(executing);
    tell("isExecuting", Change::Did);
}

void QVOperation::setFinished(bool finished)
{
    tell("isFinished", Change::Will);
    Operation::setFinished(finished);
    tell("isFinished", Change::Did);
}
