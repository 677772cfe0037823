#pragma once

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <type_traits>

namespace platform::reactive {

inline constexpr const char* kCommandErrorDomain = "CommandErrorDomain";
// An execution was refused: the command is disabled, or it runs one execution at a time and one is running.
inline constexpr long kCommandErrorNotEnabled = -1;

inline Error commandNotEnabledError()
{
    return Error(kCommandErrorDomain, kCommandErrorNotEnabled,
        platform::base::ErrorUserInfo { { platform::base::kLocalizedDescriptionKey,
            platform::base::ErrorValue(std::string("The command is disabled and cannot be executed.")) } });
}

// A user action: executed with an input, each execution runs the signal its block makes for
// that input. The command is enabled while its enabled signal last said so (disabled before
// that signal's first value) and, unless concurrent execution is allowed, no execution runs.
// Executing a command that is not enabled fails at once with kCommandErrorNotEnabled and runs
// nothing. Executions start on the calling thread; the state signals deliver on the thread
// where the state changed.
template <typename In, typename Out>
class Command final {
public:
    using Execution = std::function<Signal<Out>(const In& input)>;

    static std::shared_ptr<Command> create(Execution execution) { return create(std::nullopt, std::move(execution)); }
    static std::shared_ptr<Command> create(Signal<bool> enabled, Execution execution)
    {
        return create(std::optional<Signal<bool>>(std::move(enabled)), std::move(execution));
    }
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Starts an execution now. The returned signal replays the execution's values and its end to
    // every subscriber; subscribing is not needed for the work to run.
    Signal<Out> execute(const In& input);
    Signal<Out> execute()
        requires std::is_default_constructible_v<In>
    {
        return execute(In {});
    }

    // One signal per execution, as it starts, with its error removed.
    Signal<Signal<Out>> executionSignals() const { return m_state->executions->signal(); }
    // Every value of every execution.
    Signal<Out> values() const { return executionSignals().flatten(); }
    // The error of every execution that failed; refusals are not among them.
    Signal<Error> errors() const { return m_state->errors->signal(); }
    // Current value first, then each change.
    Signal<bool> executing() const { return m_state->executing->signal(); }
    Signal<bool> enabled() const { return m_state->enabled->signal(); }

    bool isExecuting() const;
    bool isEnabled() const;
    bool allowsConcurrentExecution() const;
    void setAllowsConcurrentExecution(bool allows);

private:
    struct State {
        std::recursive_mutex lock;
        Execution execution;
        bool inputEnabled = true;
        bool allowsConcurrent = false;
        std::size_t running = 0;
        std::shared_ptr<BehaviorSubject<bool>> executing = BehaviorSubject<bool>::create(false);
        std::shared_ptr<BehaviorSubject<bool>> enabled;
        std::shared_ptr<Subject<Signal<Out>>> executions = Subject<Signal<Out>>::create();
        std::shared_ptr<Subject<Error>> errors = Subject<Error>::create();

        bool canExecute() const { return inputEnabled && (allowsConcurrent || running == 0); }
        // Under the lock, so the published states follow the order of the changes.
        void publish()
        {
            bool isRunning = running > 0;
            if (executing->value() != isRunning)
                executing->sendNext(isRunning);
            bool can = canExecute();
            if (enabled->value() != can)
                enabled->sendNext(can);
        }
        void finish()
        {
            std::lock_guard guard(lock);
            --running;
            publish();
        }
    };

    static std::shared_ptr<Command> create(std::optional<Signal<bool>> enabled, Execution execution);
    Command() = default;

    std::shared_ptr<State> m_state;
    Disposable m_enabledSubscription;
};

template <typename In, typename Out>
std::shared_ptr<Command<In, Out>> Command<In, Out>::create(std::optional<Signal<bool>> enabled, Execution execution)
{
    std::shared_ptr<Command> command(new Command());
    auto state = std::make_shared<State>();
    state->execution = std::move(execution);
    state->inputEnabled = !enabled.has_value();
    state->enabled = BehaviorSubject<bool>::create(state->canExecute());
    command->m_state = state;
    if (enabled) {
        std::weak_ptr<State> weak = state;
        command->m_enabledSubscription = enabled->subscribe([weak](const bool& value) {
            auto s = weak.lock();
            if (!s)
                return;
            std::lock_guard guard(s->lock);
            s->inputEnabled = value;
            s->publish();
        });
    }
    return command;
}

template <typename In, typename Out>
Command<In, Out>::~Command()
{
    m_enabledSubscription.dispose();
    m_state->executions->sendCompleted();
    m_state->errors->sendCompleted();
    m_state->executing->sendCompleted();
    m_state->enabled->sendCompleted();
}

template <typename In, typename Out>
Signal<Out> Command<In, Out>::execute(const In& input)
{
    auto state = m_state;
    {
        // Checked and counted in one step, so two threads cannot both start a single execution.
        std::lock_guard guard(state->lock);
        if (!state->canExecute())
            return Signal<Out>::error(commandNotEnabledError());
        ++state->running;
        state->publish();
    }
    Signal<Out> work = state->execution(input);
    auto outcome = ReplaySubject<Out>::create();
    state->executions->sendNext(outcome->signal().catchTo(Signal<Out>::empty()));
    CompositeDisposable lifetime;
    // The command's state changes before the execution's end reaches subscribers, so a
    // subscriber may execute again from its completion handler.
    work.subscribeWith(detail::makeObserver<Out>([outcome](const Out& value) { outcome->sendNext(value); },
                           [state, outcome, lifetime](const Error& error) {
                               state->errors->sendNext(error);
                               state->finish();
                               outcome->sendError(error);
                               lifetime.dispose();
                           },
                           [state, outcome, lifetime] {
                               state->finish();
                               outcome->sendCompleted();
                               lifetime.dispose();
                           }),
        lifetime);
    return outcome->signal();
}

template <typename In, typename Out>
bool Command<In, Out>::isExecuting() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running > 0;
}

template <typename In, typename Out>
bool Command<In, Out>::isEnabled() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->canExecute();
}

template <typename In, typename Out>
bool Command<In, Out>::allowsConcurrentExecution() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->allowsConcurrent;
}

template <typename In, typename Out>
void Command<In, Out>::setAllowsConcurrentExecution(bool allows)
{
    std::lock_guard guard(m_state->lock);
    m_state->allowsConcurrent = allows;
    m_state->publish();
}

} // namespace platform::reactive
