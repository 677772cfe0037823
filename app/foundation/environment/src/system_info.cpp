#include <app/foundation/environment/system_info.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/system_info.h>
#include <platform/foundation/uuid.h>
#include <platform/keychain/keychain.h>

#include <charconv>

namespace pf = platform::foundation;

std::shared_ptr<QVOSXSystemInfo> QVOSXSystemInfo::info(std::shared_ptr<platform::keychain::Keychain> keychain)
{
    pf::PropertyDictionary system { { "ProductName", pf::operatingSystemName() }, { "ProductVersion", pf::operatingSystemVersion() } };
    pf::PropertyDictionary network { { "CFBundleShortVersionString", pf::httpLibraryVersion() } };
    auto info = std::make_shared<QVOSXSystemInfo>(std::move(system), std::move(network), std::move(keychain));
    // Read at once, away from the thread that made it (the main thread): the keychain may wait
    // on the user, and the id is wanted early (crash reports, each analytics line).
    if (info->m_keychain)
        platform::dispatch::globalQueue()->async([info] { info->deviceID(); });
    return info;
}

QVOSXSystemInfo::QVOSXSystemInfo(pf::PropertyDictionary systemVersionDictionary, pf::PropertyDictionary cfNetworkDictionary,
    std::shared_ptr<platform::keychain::Keychain> keychain)
    : m_systemVersion(std::move(systemVersionDictionary))
    , m_cfNetwork(std::move(cfNetworkDictionary))
    , m_keychain(std::move(keychain))
{
}

std::string QVOSXSystemInfo::required(const pf::PropertyDictionary& dictionary, const char* key) const
{
    auto it = dictionary.find(key);
    KEVRA_ASSERT(it != dictionary.end() && it->second.string(), key);
    return *it->second.string();
}

std::string QVOSXSystemInfo::operatingSystemVersion() const { return required(m_systemVersion, "ProductVersion"); }
std::string QVOSXSystemInfo::operatingSystemName() const { return required(m_systemVersion, "ProductName"); }
std::string QVOSXSystemInfo::cfNetworkVersion() const { return required(m_cfNetwork, "CFBundleShortVersionString"); }

bool QVOSXSystemInfo::isSystemVersionAtLeast(unsigned version) const
{
    std::string product = operatingSystemVersion();
    auto dot = product.find('.');
    if (dot == std::string::npos)
        return true; // Linux versions often have one component ("12"): nothing to compare
    auto end = product.find('.', dot + 1);
    std::string second = product.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    int minor = -1;
    auto result = std::from_chars(second.data(), second.data() + second.size(), minor);
    if (result.ec != std::errc() || minor < 7 || minor > 12)
        return true;
    unsigned numeric = 100000u + static_cast<unsigned>(minor) * 100u;
    return numeric >= version;
}

std::string QVOSXSystemInfo::deviceID()
{
    {
        std::unique_lock guard(m_lock);
        // One read for all: a caller that comes while it is under way takes its answer.
        m_readEnded.wait(guard, [&] { return !m_reading; });
        if (!m_udidString.empty())
            return m_udidString;
        m_reading = true;
    }
    // Away from the lock: the keychain may wait on the user (a keyring's prompt), and what is
    // held already is read meanwhile.
    enum class Read { Stored, NoneStored, Failed } read = Read::NoneStored;
    std::string id;
    if (m_keychain) {
        auto stored = m_keychain->get("deviceID");
        if (!stored) {
            read = Read::Failed;
            // Whatever the keychain holds stays there for the next start to read; an id of this
            // run only, stored nowhere, would otherwise replace it for good.
            platform::base::logMessage(platform::base::LogLevel::Error,
                "Keychain (" + m_keychain->backendName() + ") could not read \"deviceID\" (" + stored.error().description()
                    + "); an identifier of this run only is used");
        } else if (stored->has_value() && !(*stored)->empty()) {
            read = Read::Stored;
            id = **stored;
        }
    }
    if (read != Read::Stored)
        id = pf::uuidString();
    {
        std::lock_guard guard(m_lock);
        m_udidString = id;
        m_reading = false;
    }
    m_readEnded.notify_all();
    // Only where the keychain says that none is stored. Its outcome does not change this run's
    // identifier; the write may wait on the keyring (the prompt that makes it), and nobody
    // waits for it.
    if (read == Read::NoneStored && m_keychain)
        if (auto stored = m_keychain->setIfNoneStored("deviceID", id); !stored)
            platform::base::logMessage(platform::base::LogLevel::Error,
                "Keychain (" + m_keychain->backendName() + ") did not store \"deviceID\": " + stored.error().description());
    return id;
}

std::optional<std::string> QVOSXSystemInfo::deviceIDIfRead()
{
    std::lock_guard guard(m_lock);
    if (m_udidString.empty())
        return std::nullopt;
    return m_udidString;
}

std::optional<std::string> QVOSXSystemInfo::hardwareModel() const
{
    auto model = pf::hardwareModel();
    if (!model || model->empty())
        return std::nullopt;
    return model;
}
