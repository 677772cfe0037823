#include <app/accounts/keychain_manager.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/keyed_archive.h>
#include <platform/keychain/keychain.h>

namespace pf = platform::foundation;

namespace {

constexpr const char* kDefaultService = "com.kevra.Kevra";
// Each item holds a keyed archive whose top holds the value under this key.
constexpr const char* kItemValueKey = "value";

std::string serviceName()
{
    auto identifier = pf::Bundle::main()->bundleIdentifier();
    return identifier && !identifier->empty() ? *identifier : kDefaultService;
}

// Nobody waits for a write, so nobody else would hear of its failure: a lost account signs the
// user out at the next start. The key is named, never the value.
void logKeychainFailure(const platform::keychain::Keychain& keychain, const char* what, const std::string& key, const Error& error)
{
    platform::base::logMessage(platform::base::LogLevel::Error,
        "Keychain (" + keychain.backendName() + ") " + what + " \"" + key + "\": " + error.description());
}

} // namespace

std::shared_ptr<QVKeychainManager> QVKeychainManager::create()
{
    auto service = serviceName();
    return create(platform::keychain::systemKeychain(service, pf::userDirectory(pf::UserDirectory::ApplicationSupport) / service));
}

std::shared_ptr<QVKeychainManager> QVKeychainManager::create(std::shared_ptr<platform::keychain::Keychain> keychain)
{
    KEVRA_ASSERT(keychain, "keychain");
    return std::shared_ptr<QVKeychainManager>(new QVKeychainManager(std::move(keychain)));
}

QVKeychainManager::QVKeychainManager(std::shared_ptr<platform::keychain::Keychain> keychain)
    : m_keychain(std::move(keychain))
    , m_accessQueue(platform::dispatch::ConcurrentQueue::create("com.kevra.keychainAccessQueue", 4))
{
}

void QVKeychainManager::setObjectForKeyedSubscript(const pf::PropertyValue& object, const std::string& key)
{
    KEVRA_ASSERT(!object.isNull(), "obj");
    KEVRA_ASSERT(!key.empty(), "key");
    auto text = pf::encodeKeyedArchive({ { kItemValueKey, object } });
    m_accessQueue->asyncBarrier([keychain = m_keychain, key, text = std::move(text)] {
        if (auto stored = keychain->set(key, text); !stored)
            logKeychainFailure(*keychain, "did not store", key, stored.error());
    });
}

std::optional<pf::PropertyValue> QVKeychainManager::objectForKeyedSubscript(const std::string& key) const
{
    KEVRA_ASSERT(!key.empty(), "key");
    std::optional<pf::PropertyValue> result;
    m_accessQueue->sync([&] {
        auto stored = m_keychain->get(key);
        if (!stored)
            logKeychainFailure(*m_keychain, "could not read", key, stored.error());
        if (!stored || !stored->has_value())
            return;
        auto top = pf::decodeKeyedArchive(**stored);
        if (!top)
            return;
        auto value = top->find(kItemValueKey);
        if (value != top->end() && !value->second.isNull())
            result = value->second;
    });
    return result;
}

void QVKeychainManager::removeObjectForKey(const std::string& key)
{
    if (key.empty())
        return;
    m_accessQueue->asyncBarrier([keychain = m_keychain, key] {
        if (auto removed = keychain->remove(key); !removed)
            logKeychainFailure(*keychain, "did not remove", key, removed.error());
    });
}
