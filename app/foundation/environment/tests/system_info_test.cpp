#include <app/foundation/environment/host.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/system_info.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/regex.h>
#include <platform/foundation/system_info.h>
#include <platform/foundation/user_defaults.h>
#include <platform/keychain/keychain.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;

namespace {

std::shared_ptr<QVOSXSystemInfo> systemInfo(const std::string& version, std::shared_ptr<platform::keychain::Keychain> keychain = nullptr)
{
    return std::make_shared<QVOSXSystemInfo>(pf::PropertyDictionary { { "ProductName", "Debian GNU/Linux" }, { "ProductVersion", version } },
        pf::PropertyDictionary { { "CFBundleShortVersionString", "7.88.1" } }, std::move(keychain));
}

struct VersionCase {
    const char* version;
    unsigned asked;
    bool atLeast;
};

TEST(SystemInfo, ComparesBySecondComponent)
{
    for (auto [version, asked, atLeast] : { VersionCase { "10.11.6", 101000, true }, VersionCase { "10.11.6", 101200, false },
             VersionCase { "10.13", 999999, true }, VersionCase { "11.0", 101200, true }, VersionCase { "12", 101200, true } }) {
        EXPECT_EQ(systemInfo(version)->isSystemVersionAtLeast(asked), atLeast) << version << " " << asked;
    }
}

TEST(SystemInfo, MissingFactsAreBrokenPreconditions)
{
    QVOSXSystemInfo empty({}, {}, nullptr);
    EXPECT_THROW(empty.operatingSystemName(), platform::base::AssertionFailure);
    EXPECT_THROW(empty.cfNetworkVersion(), platform::base::AssertionFailure);
}

TEST(SystemInfo, TheRealMachine)
{
    auto info = QVOSXSystemInfo::info(nullptr);
    EXPECT_FALSE(info->operatingSystemName().empty());
    EXPECT_FALSE(info->operatingSystemVersion().empty());
    auto curl = pf::Regex::compile("^\\d+\\.\\d+(\\.\\d+)?");
    EXPECT_TRUE(curl->firstMatch(info->cfNetworkVersion())) << info->cfNetworkVersion();
}

TEST(SystemInfo, TheDeviceIdentifierIsMadeOnceAndKept)
{
    testing::support::TempDir dir;
    auto keychain = platform::keychain::fileKeychain(dir / "keychain.json");
    auto first = systemInfo("12", keychain);
    std::string id = first->deviceID();
    EXPECT_TRUE(pf::Regex::compile("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")->matchesEntirely(id)) << id;
    EXPECT_EQ(*keychain->get("deviceID").value(), id);
    ASSERT_TRUE(keychain->remove("deviceID"));
    EXPECT_EQ(first->deviceID(), id) << "held for the process, the keychain is not asked again";
    ASSERT_TRUE(keychain->set("deviceID", id));
    EXPECT_EQ(systemInfo("12", platform::keychain::fileKeychain(dir / "keychain.json"))->deviceID(), id) << "the next run reads it back";
}

TEST(Hosts, KeepOnlySchemeAndAuthority)
{
    struct Case {
        const char* text;
        const char* url;
    };
    for (auto [text, url] : { Case { "https://kevra.com/api/v1?x=1#f", "https://kevra.com" }, Case { "https://u:p@h.example:8443/p", "https://u:p@h.example:8443" },
             Case { "https://h.example?x=1", "https://h.example?x=1" }, Case { "mailto:someone@example.com", "mailto:someone@example.com" } }) {
        auto host = QVHost::hostWithString(text);
        ASSERT_TRUE(host) << text;
        EXPECT_EQ(host->url().absoluteString(), url) << text;
    }
    EXPECT_FALSE(QVHost::hostWithURL(URL::fileURL("/tmp/x")));
    EXPECT_FALSE(QVHost::hostWithString("not a url at all"));
}

TEST(Hosts, NamedHostsAreSettings)
{
    testing::support::TempDir dir;
    auto defaults = pf::UserDefaults::create(dir / "d.json");
    EXPECT_EQ(QVHost::namedHost("kevraComHost", *defaults)->url().absoluteString(), *QVHost::defaultAddressOfNamedHost("kevraComHost"));
    defaults->setObjectForKey("http://127.0.0.1:8080/ignored/path", "kevraComHost");
    EXPECT_EQ(QVHost::namedHost("kevraComHost", *defaults)->url().absoluteString(), "http://127.0.0.1:8080");
    EXPECT_FALSE(QVHost::namedHost("noSuchHost", *defaults));
}

class FixedPlatform final : public QVPlatformInfo {
public:
    std::string currentPlatform() const override { return "Macintosh"; }
};
class FixedArch final : public QVArchInfo {
public:
    explicit FixedArch(int type) : m_type(type) {}
    std::pair<int, int> cpuTypeAndSubtype() const override { return { m_type, 0 }; }

private:
    int m_type;
};

TEST(UserAgent, IsMadeOnceFromItsParts)
{
    testing::support::TempDir dir;
    ASSERT_TRUE(pf::createDirectory(dir / "bundle" / "en.lproj"));
    ASSERT_TRUE(pf::writeFile(dir / "bundle" / "Info.json", R"({"CFBundleIdentifier":"com.kevra.desktop","CFBundleShortVersionString":"6.1.0"})"));
    auto bundle = pf::Bundle::create(dir / "bundle");
    auto localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(dir / "d.json"), bundle, std::vector<std::string> { "en-US" });
    QVUserAgentBuilder x86(systemInfo("12"), localizer, std::make_shared<FixedPlatform>(), std::make_shared<FixedArch>(7), bundle);
    EXPECT_EQ(x86.defaultUserAgent(), "Kevra/6.1.0 CFNetwork/7.88.1 (Macintosh; x86_64; Debian GNU/Linux 12; en)");
    QVUserAgentBuilder other(systemInfo("12"), localizer, std::make_shared<FixedPlatform>(), std::make_shared<FixedArch>(99), bundle);
    EXPECT_EQ(other.defaultUserAgent(), "Kevra/6.1.0 CFNetwork/7.88.1 (Macintosh; ; Debian GNU/Linux 12; en)");
    EXPECT_THROW(QVUserAgentBuilder(nullptr, localizer), platform::base::AssertionFailure);

    if (pf::machineName() == "x86_64") {
        EXPECT_EQ(QVArchInfo().currentArch(), "x86_64");
        EXPECT_EQ(QVPlatformInfo().currentPlatform(), "Macintosh");
    }
}

} // namespace
