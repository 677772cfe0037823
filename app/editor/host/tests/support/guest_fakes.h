/*
 * Lets tests run the guest downloader over downloads they finish by hand. The factory hands out
 * scripted operations and keeps them, the fixture looks them up by index and waits for them to
 * run, and listen collects what a signal delivers. Operations and signals may work on other
 * threads, so the shared records are read and written under locks.
 */
#pragma once

#include "kevra_fakes.h"

#include <app/editor/host/guest_kevra_downloader.h>

// Makes scripted guest downloads: each a fresh read-only descriptor "g<n>" of the server id,
// storage id "s-g<n>".
class ScriptedGuestFactory final : public QVGuestDownloadOperationFactory {
public:
    std::shared_ptr<QVSyncOperation> downloadOperationForGuestKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey) override
    {
        std::lock_guard g(lock);
        // The number is taken before the operation is stored, so the first is "g1" and the second
        // "g2"; the lock keeps two callers from getting the same one.
        auto descriptor = descriptorWith({ .localID = "g" + std::to_string(made.size() + 1), .oid = oid, .editable = false });
        auto operation = std::make_shared<ScriptedOperation>(kQVSyncOperationKindDownload, descriptor, std::nullopt);
        made.push_back(operation);
        keys.push_back(authKey);
        return operation;
    }
    std::shared_ptr<ScriptedOperation> operation(std::size_t index)
    {
        std::lock_guard g(lock);
        // Null for a download not yet made, which lets a test poll for it.
        return index < made.size() ? made[index] : nullptr;
    }
    std::size_t count()
    {
        std::lock_guard g(lock);
        return made.size();
    }

    std::mutex lock;
    std::vector<std::shared_ptr<ScriptedOperation>> made;
    // Parallel to the operations: the key at an index belongs to the download at that index.
    std::vector<std::string> keys;
};

// What a signal told so far, from whichever thread.
template <typename T>
struct Heard {
    std::mutex lock;
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;

    std::vector<T> snapshot()
    {
        std::lock_guard g(lock);
        return values;
    }
    bool ended()
    {
        std::lock_guard g(lock);
        // An error ends a signal just as completion does, so either one counts.
        return completed || error;
    }
};

template <typename T>
std::shared_ptr<Heard<T>> listen(const platform::reactive::Signal<T>& signal, platform::reactive::CompositeDisposable& lifetime)
{
    // The callbacks share ownership of the record, so it stays valid even if the test drops its
    // own pointer before the subscription is disposed.
    auto heard = std::make_shared<Heard<T>>();
    lifetime.add(signal.subscribe(
        [heard](const T& value) {
            std::lock_guard g(heard->lock);
            heard->values.push_back(value);
        },
        [heard](const Error& error) {
            std::lock_guard g(heard->lock);
            heard->error = error;
        },
        [heard] {
            std::lock_guard g(heard->lock);
            heard->completed = true;
        }));
    return heard;
}

// A guest downloader over scripted downloads; every download still running at the end
// finishes, so nothing reports after the test.
class GuestDownloaderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(eventually([&] {
            for (std::size_t i = 0; i < factory->count(); ++i) {
                auto op = factory->operation(i);
                if (op->isFinished())
                    continue;
                // A download that has not run, or is still inside its run, cannot be finished yet;
                // returning false makes the poll try again.
                if (!op->ran || op->inRun)
                    return false;
                op->succeed();
            }
            return true;
        }));
        // The queue drains before the subscriptions are disposed, so final results still reach
        // their listeners.
        queue->waitUntilAllOperationsAreFinished();
        lifetime.dispose();
    }

    // The index-th download once its stages run.
    std::shared_ptr<ScriptedOperation> running(std::size_t index)
    {
        // A time-out is recorded as a failure but does not stop the test, so the returned pointer
        // may then be null.
        EXPECT_TRUE(eventually([&] { return factory->operation(index) && factory->operation(index)->ran; }));
        return factory->operation(index);
    }

    std::shared_ptr<ScriptedGuestFactory> factory = std::make_shared<ScriptedGuestFactory>();
    std::shared_ptr<platform::dispatch::OperationQueue> queue = platform::dispatch::OperationQueue::create("test.guest");
    std::shared_ptr<QVGuestKevraDownloader> downloader = QVGuestKevraDownloader::create(factory, queue);
    platform::reactive::CompositeDisposable lifetime;
};
