/*
 * Gives service tests a way to collect what a signal sends, and a base class with the asset
 * service running against a local double. A Receiver subscribes on construction and records under
 * a lock, and its wait pumps the main queue until the signal ends. AssetStackTest redirects TMPDIR
 * to a folder of its own and aims the storage and delivery addresses at the double, so tests can
 * inspect both leftover files and requested paths.
 */
#pragma once

#include <testing/foundation/http_fixture.h>

#include <app/foundation/net/service_utils.h>

#include <app/foundation/services/asset_service.h>

#include <platform/foundation/files.h>

#include <cstdlib>
#include <mutex>

// What a signal sent, gathered from whichever thread it sends on.
template <typename T>
struct Received {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;
    bool ended() const { return error || completed; }
};

template <typename T>
class Receiver final {
public:
    explicit Receiver(const platform::reactive::Signal<T>& signal)
    {
        // The callbacks share ownership of the state and do not capture the Receiver, so a value
        // arriving on another thread while the Receiver goes away still has somewhere to land.
        auto state = m_state;
        m_subscription = signal.subscribe(
            [state](const T& v) {
                std::lock_guard guard(state->lock);
                state->received.values.push_back(v);
            },
            [state](const Error& e) {
                std::lock_guard guard(state->lock);
                state->received.error = e;
            },
            [state] {
                std::lock_guard guard(state->lock);
                state->received.completed = true;
            });
    }
    Received<T> snapshot() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->received;
    }
    // Pumps the main queue until the signal ended.
    Received<T> wait() const
    {
        // A time-out is recorded as a failure but does not stop here: the caller gets whatever had
        // arrived by then.
        EXPECT_TRUE(testing::support::runMainUntil([this] { return snapshot().ended(); }));
        // Lets anything sent after the end show up in the final snapshot.
        testing::support::drainMain();
        return snapshot();
    }
    const platform::reactive::Disposable& subscription() const { return m_subscription; }

private:
    struct State {
        std::mutex lock;
        Received<T> received;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    platform::reactive::Disposable m_subscription;
};

template <typename T>
Received<T> receive(const platform::reactive::Signal<T>& signal)
{
    // The temporary lives to the end of the full expression, so its subscription lasts through the
    // wait.
    return Receiver<T>(signal).wait();
}

// The request stack with the asset routes, the double standing in for the media storage
// ("<double>/media/origin") and the content-delivery host ("<double>/media/cdn").
class AssetStackTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        // Temporary files and folders go where the test can see what is left behind.
        if (const char* previous = std::getenv("TMPDIR"))
            savedTMPDIR = previous;
        std::filesystem::create_directory(temporaryFolder);
        setenv("TMPDIR", temporaryFolder.c_str(), 1);
        host = "127.0.0.1:" + std::to_string(service->port());
        mediaAddresses.bucket1 = host + "/media/origin";
        mediaAddresses.mediaDeliveryHost = host + "/media/cdn";
        assets = QVAssetService::create(session, mediaAddresses);
    }

    void TearDown() override
    {
        if (savedTMPDIR)
            setenv("TMPDIR", savedTMPDIR->c_str(), 1);
        else
            setenv("TMPDIR", "", 1);
    }

    // Lists direct entries only, in the unspecified order of directory_iterator.
    std::vector<std::string> leftInTemporaryFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::vector<testing::service::RouteTable> routeTables() const override
    {
        return { testing::service::coreRoutes(), testing::service::assetRoutes() };
    }

    URL at(const std::string& path) const { return *URL::parse(service->baseURL() + path); }

    // Paths come in the order the double recorded them, which is how tests see a fallback.
    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& r : service->requests())
            paths.push_back(r.path);
        return paths;
    }

    // An unreadable file yields a marker text, so the caller's comparison fails with a visible
    // reason.
    static std::string contents(const std::filesystem::path& file)
    {
        auto text = platform::foundation::readTextFile(file);
        return text ? *text : std::string("<unreadable>");
    }

    std::filesystem::path temporaryFolder = temp / "tmp";
    std::optional<std::string> savedTMPDIR;
    std::string host;
    QVMediaAddressSettings mediaAddresses;
    std::shared_ptr<QVAssetService> assets;
};
