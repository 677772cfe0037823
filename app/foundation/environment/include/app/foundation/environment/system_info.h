#pragma once

#include <platform/foundation/property_value.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::keychain {
class Keychain;
}

// What the application knows of the machine it runs on.
class QVSystemInfoProtocol {
public:
    virtual ~QVSystemInfoProtocol() = default;
    virtual std::string operatingSystemVersion() const = 0;
    virtual std::string operatingSystemName() const = 0;
    virtual std::string cfNetworkVersion() const = 0;
    virtual std::string deviceID() = 0;
    // The device id when it can be had without waiting on the keychain (which may wait on the
    // user: a keyring's unlock prompt); none while it is read.
    virtual std::optional<std::string> deviceIDIfRead() { return deviceID(); }
    virtual std::optional<std::string> hardwareModel() const = 0;
    // `version` in the form 101000 for 10.10.
    virtual bool isSystemVersionAtLeast(unsigned version) const = 0;
};

// Over the system's version facts ("ProductName", "ProductVersion": the os-release NAME and
// VERSION_ID here) and the network library's ("CFBundleShortVersionString": libcurl's
// version). The device identifier is a random UUID kept in the keychain under "deviceID".
class QVOSXSystemInfo final : public QVSystemInfoProtocol {
public:
    static std::shared_ptr<QVOSXSystemInfo> info(std::shared_ptr<platform::keychain::Keychain> keychain);
    QVOSXSystemInfo(platform::foundation::PropertyDictionary systemVersionDictionary, platform::foundation::PropertyDictionary cfNetworkDictionary,
        std::shared_ptr<platform::keychain::Keychain> keychain);

    std::string operatingSystemVersion() const override;
    std::string operatingSystemName() const override;
    std::string cfNetworkVersion() const override;
    // Read from the keychain on the first call; made and stored there when the keychain says
    // that it holds none (as made for want of one: a keyring's own wins where the file alone
    // answered), made for this run only (and stored nowhere) when it cannot be read.
    // The same for the rest of the process, and across runs while the item stays. A call while
    // the first one reads takes its answer.
    std::string deviceID() override;
    // Never waits on the keychain: none while the first read is under way.
    std::optional<std::string> deviceIDIfRead() override;
    std::optional<std::string> hardwareModel() const override;
    // By the second component of the product version: 7 to 12 are 100700 to 101200; any
    // other second component, and a version of one component, answers true.
    bool isSystemVersionAtLeast(unsigned version) const override;

    const platform::foundation::PropertyDictionary& systemVersionDictionary() const { return m_systemVersion; }
    const platform::foundation::PropertyDictionary& cfNetworkDictionary() const { return m_cfNetwork; }

private:
    std::string required(const platform::foundation::PropertyDictionary& dictionary, const char* key) const;
    platform::foundation::PropertyDictionary m_systemVersion;
    platform::foundation::PropertyDictionary m_cfNetwork;
    std::shared_ptr<platform::keychain::Keychain> m_keychain;
    // Never held across a keychain call.
    std::mutex m_lock;
    std::condition_variable m_readEnded;
    bool m_reading = false;
    std::string m_udidString;
};
