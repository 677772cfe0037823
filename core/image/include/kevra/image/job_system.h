#pragma once

#include <kevra/foundation/size_calculator_stream.h>
#include <kevra/foundation/stream.h>

#include <atomic>
#include <concepts>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The least of the engine's job system that the image jobs need: one job thread, three
// priority queues, completions on the main thread in the frame step, and the stream
// forms of job data and results.
namespace kevra {

// One static integer per job type; the renderer assigns them when it starts.
template <typename Result, typename Data>
struct Job {
    using ResultType = Result;
    using DataType = Data;
    static inline int type_id = 0;
};

namespace detail {

template <typename T>
concept WritesItself = requires(const T& value, Stream& stream) { value.GetData(stream); };
template <typename T>
concept ReadsItself = requires(Stream& stream, int size) {
    { T::Create(stream, size) } -> std::convertible_to<T>;
};

// What the job system keeps of one job whatever its type.
class JobHolderBase {
public:
    virtual ~JobHolderBase() = default;
    // Job thread.
    virtual void Execute() = 0;
    // Main thread.
    virtual void OnComplete() = 0;
    virtual int GetDataSize() const = 0;
    virtual void GetData(Stream& stream) const = 0;
    virtual int GetResultSize() const = 0;
    virtual void GetResult(Stream& stream) const = 0;
    virtual void SetResult(Stream& stream, int size) = 0;

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    bool IsStarted() const { return m_started.load(); }
    bool IsCancelled() const { return m_cancelled.load(); }
    void MarkCancelled() { m_cancelled.store(true); }

protected:
    int m_id = 0;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_cancelled { false };
};

template <typename Value>
void WriteValue(Stream& stream, const Value& value)
{
    if constexpr (WritesItself<Value>) {
        value.GetData(stream);
    } else {
        static_assert(std::is_trivially_copyable_v<Value>, "a value without a stream form is copied as raw bytes");
        stream.Write(&value, int(sizeof(Value)));
    }
}

template <typename Value>
int ValueSize(const Value& value)
{
    SizeCalculatorStream counter;
    WriteValue(counter, value);
    return int(counter.Position());
}

// Owns a job's data, its result and its completion.
template <typename T>
class JobHolder final : public JobHolderBase {
public:
    using DataType = typename T::DataType;
    using ResultType = typename T::ResultType;
    using Completion = std::function<void(int, ResultType)>;

    JobHolder(DataType data, Completion completion)
        : m_data(std::move(data))
        , m_completion(std::move(completion))
    {
    }

    void Execute() override
    {
        m_started.store(true);
        m_result = T::Execute(m_id, std::move(m_data));
    }
    void OnComplete() override
    {
        if (m_completion)
            m_completion(m_id, std::move(m_result));
    }
    int GetDataSize() const override { return ValueSize(m_data); }
    void GetData(Stream& stream) const override { WriteValue(stream, m_data); }
    int GetResultSize() const override { return ValueSize(m_result); }
    void GetResult(Stream& stream) const override { WriteValue(stream, m_result); }
    void SetResult(Stream& stream, int size) override
    {
        if constexpr (ReadsItself<ResultType>) {
            m_result = ResultType::Create(stream, size);
        } else {
            ResultType value {};
            if (size == int(sizeof(ResultType)) && stream.Read(&value, size) == size)
                m_result = value;
        }
        m_resultPending = false;
    }
    bool IsResultPending() const { return m_resultPending; }
    const ResultType& GetResultValue() const { return m_result; }

private:
    DataType m_data;
    ResultType m_result {};
    Completion m_completion;
    bool m_resultPending = true;
};

} // namespace detail

class IJobSystem {
public:
    virtual ~IJobSystem() = default;

    // Queues T::Execute(id, data) for the job thread at priority 0, 1 or 2; the completion
    // gets (id, result) on the main thread in Update. Identifiers start at 1 and are never
    // reused.
    template <typename T, typename Completion>
    int Add(int priority, typename T::DataType data, Completion completion)
    {
        return AddJob(priority, std::make_unique<detail::JobHolder<T>>(std::move(data),
            typename detail::JobHolder<T>::Completion(std::move(completion))));
    }

    // A cancelled job that has not started is not executed; no cancelled job's completion
    // is called. Unknown identifiers are ignored.
    virtual void Cancel(int id) = 0;
    // Long jobs poll it between their steps.
    virtual bool IsCancelled(int id) const = 0;
    // Moves a job that still waits to the front of its priority's queue.
    virtual void MoveToFront(int id) = 0;
    // The frame step, on the main thread: runs the completions of finished jobs; the count.
    virtual int Update() = 0;

protected:
    virtual int AddJob(int priority, std::unique_ptr<detail::JobHolderBase> job) = 0;
};

// The process-wide job system, made on first use.
IJobSystem& GetJobSystem();
// Replaces it (the engine at start, tests with a job system of their own); the previous one.
std::unique_ptr<IJobSystem> SetJobSystem(std::unique_ptr<IJobSystem> jobSystem);

} // namespace kevra
