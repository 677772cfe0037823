#pragma once

#include <kevra/engine/non_copyable.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/size_calculator_stream.h>
#include <kevra/foundation/stream.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kevra {

// A lock for a few pointer operations at a time: 1 free, 0 taken.
class SpinLock final {
public:
    void lock();
    void unlock() { m_state.store(1, std::memory_order_release); }

private:
    std::atomic<int32_t> m_state { 1 };
};

// A job type T derives from Job<Result, Data> and gives a static Execute(int id, Data) ->
// Result that runs on the job thread. The type number identifies the job type to runners
// outside this process; the renderer's start assigns it.
template <typename Result, typename Data>
struct Job {
    using ResultType = Result;
    using DataType = Data;

    static int32_t& type_id()
    {
        static int32_t id = -1;
        return id;
    }
};

namespace detail {

// Stream forms of job inputs and results: truth values are one byte, numbers and texts use
// the stream's own forms, records write themselves (GetData) and read themselves (Create).
template <typename T>
bool WriteJobValue(Stream& stream, const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        return stream.WriteByte(value ? 1 : 0) == 1;
    else if constexpr (std::is_same_v<T, int32_t>)
        return stream.WriteInt(value) == 4;
    else if constexpr (std::is_same_v<T, std::string>)
        return stream.WriteString(value) > 0;
    else if constexpr (requires { value.GetData(stream); })
        return value.GetData(stream);
    else
        return false;
}

template <typename T>
bool ReadJobValue(Stream& stream, T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = 0;
        if (stream.ReadByte(byte) != 1)
            return false;
        value = byte != 0;
        return true;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return stream.ReadInt(value) == 4;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return stream.ReadString(value) > 0;
    } else if constexpr (requires { T::Create(stream, 0); }) {
        value = T::Create(stream, 0);
        return true;
    } else {
        return false;
    }
}

// One job on its way through the system.
class JobHolderBase {
public:
    explicit JobHolderBase(int32_t priority) : priority(priority) {}
    virtual ~JobHolderBase() = default;

    virtual int32_t GetDataSize() = 0;
    virtual bool GetData(Stream& stream) = 0;
    virtual int32_t GetResultSize() const = 0;
    virtual bool GetResult(Stream& stream) const = 0;
    virtual bool SetResult(Stream& stream, int unused) = 0;
    virtual void Execute() = 0;
    virtual void OnComplete() = 0;

    int32_t id = -1;
    bool result_pending = false;
    std::atomic<bool> started { false };
    int32_t priority;
    std::atomic<bool> cancelled { false };
};

template <typename T>
class JobHolder final : public JobHolderBase {
public:
    using DataType = typename T::DataType;
    using ResultType = typename T::ResultType;
    using Callback = std::function<void(int32_t id, const ResultType& result)>;

    JobHolder(int32_t priority, DataType data, Callback callback)
        : JobHolderBase(priority)
        , m_data(std::move(data))
        , m_result()
        , m_callback(std::move(callback))
    {
    }

    int32_t GetDataSize() override
    {
        SizeCalculatorStream counter;
        WriteJobValue(counter, m_data);
        return static_cast<int32_t>(counter.Length());
    }
    bool GetData(Stream& stream) override
    {
        stream.Position();
        return WriteJobValue(stream, m_data);
    }
    int32_t GetResultSize() const override
    {
        SizeCalculatorStream counter;
        WriteJobValue(counter, m_result);
        return static_cast<int32_t>(counter.Length());
    }
    bool GetResult(Stream& stream) const override
    {
        stream.Position();
        return WriteJobValue(stream, m_result);
    }
    bool SetResult(Stream& stream, int) override
    {
        result_pending = false;
        return ReadJobValue(stream, m_result);
    }
    void Execute() override
    {
        started = true;
        m_result = T::Execute(id, std::move(m_data));
    }
    void OnComplete() override
    {
        if (!m_callback) {
            LogError("JobHolder::OnComplete: job %d has no callback", id);
            return;
        }
        m_callback(id, m_result);
    }

private:
    DataType m_data;
    ResultType m_result;
    Callback m_callback;
};

} // namespace detail

// The viewer core's one background thread: jobs wait in three priority queues, run one at
// a time, and complete on the frame thread when it calls Frame. Every operation is called
// on the frame thread.
class IJobSystem : public NonCopyable {
public:
    // Queue 0 runs first unless queue 1 has waited 100 ms or queue 2 2000 ms.
    enum Priority : int32_t { kPriorityHigh = 0, kPriorityNormal = 1, kPriorityLow = 2 };

    struct InitParams {
        std::string jobs_js_prefix;
        bool allow_cors = false;
        std::map<std::string, int32_t> emscripten_module;
        bool operator==(const InitParams&) const = default;
    };

    virtual ~IJobSystem() = default;
    virtual void Start(const InitParams& params) = 0;
    virtual void Stop() = 0;
    virtual void Cancel(int32_t id) = 0;
    virtual bool IsCancelled(int32_t id) const = 0;
    virtual void MoveToFront(int32_t id) = 0;
    // Completes finished jobs for as long as the budget (milliseconds) lasts, at least one;
    // returns how many callbacks ran.
    virtual int32_t Frame(double budget) = 0;
    virtual int32_t NumWaitingJobs() const = 0;
    virtual int32_t NumToBeCompletedJobs() const = 0;
    virtual int32_t Add(std::unique_ptr<detail::JobHolderBase> holder, int32_t typeId) = 0;

    template <typename T>
    int32_t Add(Priority priority, typename T::DataType data, typename detail::JobHolder<T>::Callback callback)
    {
        return Add(std::make_unique<detail::JobHolder<T>>(priority, std::move(data), std::move(callback)), T::type_id());
    }
};

// One priority queue. Entries are in arrival order; an entry left empty by MoveToFront
// still counts until it is popped.
class JobQueue final {
public:
    void Add(std::unique_ptr<detail::JobHolderBase> holder);
    detail::JobHolderBase* Peek() const;
    int32_t Size() const;
    std::unique_ptr<detail::JobHolderBase> Pop();
    void Clear();
    void MoveToFront(int32_t id);
    double GetLastRunTime() const { return m_lastRunTime.load(); }
    void SetLastRunTime(double time) { m_lastRunTime.store(time); }

private:
    std::deque<std::unique_ptr<detail::JobHolderBase>> m_jobs;
    // Deque elements keep their address when entries are added or removed at either end.
    std::unordered_map<int32_t, std::unique_ptr<detail::JobHolderBase>*> m_index;
    mutable SpinLock m_lock;
    std::atomic<double> m_lastRunTime { 0 };
};

class JobSystem final : public IJobSystem {
public:
    // Milliseconds; the queue choice and the completion budget run on it.
    using Clock = std::function<double()>;

    static JobSystem& Get();
    // Without a clock: the wall clock (Chrono::Now).
    explicit JobSystem(Clock clock = {});
    ~JobSystem() override;

    using IJobSystem::Add;
    void Start(const InitParams& params) override;
    void Stop() override;
    void Cancel(int32_t id) override;
    bool IsCancelled(int32_t id) const override;
    void MoveToFront(int32_t id) override;
    int32_t Frame(double budget) override;
    int32_t NumWaitingJobs() const override;
    int32_t NumToBeCompletedJobs() const override;
    int32_t Add(std::unique_ptr<detail::JobHolderBase> holder, int32_t typeId) override;

    detail::JobHolderBase* Get(int32_t id) const;
    void WakeUpBackgroundThread();
    void ClearQueues();
    // The queue the job thread serves next at `now` (milliseconds), or -1 when all are empty.
    int32_t SelectQueueToRun(double now) const;
    void ExecuteJob(std::unique_ptr<detail::JobHolderBase> holder);
    bool IsRunning() const { return m_thread != nullptr; }

private:
    void BackgroundThread();
    void Unregister(int32_t id);

    Clock m_clock;
    std::array<JobQueue, 3> m_waiting;
    JobQueue m_finished;
    std::atomic<bool> m_keepRunning { false };
    std::unique_ptr<std::thread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<detail::JobHolderBase*> m_running { nullptr };
    int32_t m_nextId = 1;
    std::unordered_map<int32_t, detail::JobHolderBase*> m_registry;
    mutable SpinLock m_registryLock;
};

// The current job system: JobSystem::Get() unless another was swapped in.
IJobSystem* GetJobSystem();
// Installs `system` (the caller keeps ownership of both) and returns the previous one.
IJobSystem* SwapJobSystem(IJobSystem* system);

} // namespace kevra
