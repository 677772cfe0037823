/*
 * Checks the facts that the program tells about its machine: system versions, the device id, hosts
 * and the user agent. Facts are handed in as dictionaries or fixed subclasses where the expected
 * text must not depend on the machine running the tests. The device id tests run against a fake
 * keyring on a message bus of their own, where each new info object over a new keychain acts as
 * another program start. Limits and the ending of keyring calls go through free functions outside
 * any object, so the fixture resets them after each test.
 */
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
#include <testing/support/fake_secret_service.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace pf = platform::foundation;

namespace {

// Takes its facts from fixed dictionaries. The keychain may be left out by tests that do not ask
// for the device id.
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
    // This is not a plain comparison of numbers: 10.11.6 passes 101000 and fails 101200, yet 10.13
    // passes even 999999. A version with a larger first component passes as well, also when, like
    // "12", it has no second one.
    for (auto [version, asked, atLeast] : { VersionCase { "10.11.6", 101000, true }, VersionCase { "10.11.6", 101200, false },
             VersionCase { "10.13", 999999, true }, VersionCase { "11.0", 101200, true }, VersionCase { "12", 101200, true } }) {
        EXPECT_EQ(systemInfo(version)->isSystemVersionAtLeast(asked), atLeast) << version << " " << asked;
    }
}

TEST(SystemInfo, MissingFactsAreBrokenPreconditions)
{
    // Construction accepts empty dictionaries; the assertion comes only when a missing fact is
    // asked for.
    QVOSXSystemInfo empty({}, {}, nullptr);
    EXPECT_THROW(empty.operatingSystemName(), platform::base::AssertionFailure);
    EXPECT_THROW(empty.cfNetworkVersion(), platform::base::AssertionFailure);
}

TEST(SystemInfo, TheRealMachine)
{
    auto info = QVOSXSystemInfo::info(nullptr);
    EXPECT_FALSE(info->operatingSystemName().empty());
    EXPECT_FALSE(info->operatingSystemVersion().empty());
    // Anchored at the start only, so a suffix after the number is allowed; the third component is
    // optional.
    auto curl = pf::Regex::compile("^\\d+\\.\\d+(\\.\\d+)?");
    EXPECT_TRUE(curl->firstMatch(info->cfNetworkVersion())) << info->cfNetworkVersion();
}

TEST(SystemInfo, TheDeviceIdentifierIsMadeOnceAndKept)
{
    testing::support::TempDir dir;
    auto keychain = platform::keychain::fileKeychain(dir / "keychain.json");
    auto first = systemInfo("12", keychain);
    // The first call finds the keychain empty, makes the id and stores it.
    std::string id = first->deviceID();
    EXPECT_TRUE(pf::Regex::compile("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")->matchesEntirely(id)) << id;
    EXPECT_EQ(*keychain->get("deviceID").value(), id);
    // With the entry gone, only the copy held by the object can answer. The entry is then put back
    // for the second object, whose new keychain has to read it from the file.
    ASSERT_TRUE(keychain->remove("deviceID"));
    EXPECT_EQ(first->deviceID(), id) << "held for the process, the keychain is not asked again";
    ASSERT_TRUE(keychain->set("deviceID", id));
    EXPECT_EQ(systemInfo("12", platform::keychain::fileKeychain(dir / "keychain.json"))->deviceID(), id) << "the next run reads it back";
}

using testing::support::FakeSecretService;
using testing::support::SecretServiceSession;

// Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12; the whole text must match, so
// lower case or added characters fail.
bool isDeviceIDText(const std::string& id)
{
    return pf::Regex::compile("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")->matchesEntirely(id);
}

// How the first read of the device id from a keyring ends.
enum class DeviceIDRead { Stored, StoredBehindALock, NoneStored, Fails, OutlivesItsPromptsLimit, EndedByTheQuit };

struct DeviceIDReadCase {
    const char* name;
    DeviceIDRead read;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const DeviceIDReadCase& c, std::ostream* out) { *out << c.name; }

// Gives each test its own support folder, so an id that went to the file can be told from one in
// the keyring. It also serves plain TEST_F tests, which have no parameter and must not call
// GetParam().
class DeviceIDFromAKeyring : public ::testing::TestWithParam<DeviceIDReadCase> {
protected:
    void TearDown() override
    {
        // Ends calls that may still wait on a prompt and restores the default limits, which would
        // otherwise carry over into the next test.
        platform::keychain::endSecretServiceCalls();
        platform::keychain::setSecretServiceLimits({});
    }
    // Every call makes a new keychain, as a program start would. The name and folder given here
    // decide which file fileText() has to read.
    std::shared_ptr<platform::keychain::Keychain> keychainAtStart() { return platform::keychain::systemKeychain("com.kevra.test", m_folder / "support"); }
    std::string fileText() const { return testing::support::fileContents(m_folder / "support" / "com.kevra.test.keychain.json"); }

    testing::support::TempDir m_folder;
};

// Only a keyring that says that it holds no id gets a new one; a locked one is unlocked first
// (it lists nothing while locked). One that cannot be read (it fails, its unlock prompt outlives
// its limit, the program ends under the prompt) may well hold one: this run has an id of its
// own, stored nowhere, and the next start asks again and finds the one the keyring kept.
TEST_P(DeviceIDFromAKeyring, IsMadeOnlyWhenTheKeyringHoldsNone)
{
    const auto& c = GetParam();
    SecretServiceSession session(m_folder / "session", std::chrono::milliseconds(0));
    if (!session.running())
        GTEST_SKIP() << "dbus-daemon is not available";
    auto& keyring = session.service();
    const std::string kept = "0C6F7E4A-1D2B-4E5F-8A9B-0C1D2E3F4A5B";
    if (c.read != DeviceIDRead::NoneStored) {
        // Stored while the keyring is still open and answering; the failures and locks are set up
        // only afterwards.
        ASSERT_TRUE(keychainAtStart()->set("deviceID", kept));
    }
    std::optional<std::thread> quit;
    switch (c.read) {
    case DeviceIDRead::Stored:
    case DeviceIDRead::NoneStored: break;
    case DeviceIDRead::Fails: keyring.fail("SearchItems"); break;
    // A locked keyring lists nothing of what it holds until it is unlocked.
    case DeviceIDRead::StoredBehindALock:
        keyring.hideWhileLocked();
        keyring.lock(FakeSecretService::PromptAnswer::Unlock);
        break;
    case DeviceIDRead::OutlivesItsPromptsLimit:
        // Nobody answers the prompt, so it is a limit that lets deviceID() return in this case;
        // the defaults are restored before the next start.
        platform::keychain::setSecretServiceLimits({ std::chrono::seconds(3), std::chrono::milliseconds(300) });
        keyring.hideWhileLocked();
        keyring.lock(FakeSecretService::PromptAnswer::Never);
        break;
    case DeviceIDRead::EndedByTheQuit:
        keyring.hideWhileLocked();
        keyring.lock(FakeSecretService::PromptAnswer::Never);
        // The main thread will be blocked in deviceID(), so another one has to play the quit. It
        // waits for the prompt to be up first; otherwise the calls could be ended before the read
        // got that far.
        quit.emplace([&keyring] {
            keyring.waitForPrompts(1);
            platform::keychain::endSecretServiceCalls();
        });
        break;
    }

    auto info = systemInfo("12", keychainAtStart());
    const std::string now = info->deviceID();
    // Joined before any check: destroying a thread that is still joinable would terminate the
    // program.
    if (quit)
        quit->join();
    EXPECT_TRUE(isDeviceIDText(now)) << now;
    EXPECT_EQ(info->deviceID(), now) << "held for the process";
    EXPECT_EQ(info->deviceIDIfRead().value_or("(none)"), now);
    const bool keptThere = c.read != DeviceIDRead::NoneStored;
    if (c.read == DeviceIDRead::Stored || c.read == DeviceIDRead::StoredBehindALock) {
        EXPECT_EQ(now, kept);
    } else if (keptThere) {
        EXPECT_NE(now, kept) << "the keyring was not read, yet its id came back";
    }
    // An id made because the read failed must not replace the kept one; only in the NoneStored
    // case does the keyring hold the new id.
    EXPECT_EQ(keyring.stored("deviceID").value_or("(none)"), keptThere ? kept : now) << "what the keyring holds";
    EXPECT_EQ(fileText().find("deviceID"), std::string::npos) << "an id went to the file:\n" << fileText();

    // The next start, with the keyring open and answering: what it kept is the id.
    session.restart([] {
        // Whatever the last start left waiting is ended, and the limits return to their defaults,
        // so the short ones cannot cut off the next read.
        platform::keychain::endSecretServiceCalls();
        platform::keychain::setSecretServiceLimits({});
    });
    ASSERT_TRUE(session.running());
    EXPECT_EQ(systemInfo("12", keychainAtStart())->deviceID(), keptThere ? kept : now) << "at the next start";
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(, DeviceIDFromAKeyring,
    ::testing::Values(DeviceIDReadCase { "Stored", DeviceIDRead::Stored }, DeviceIDReadCase { "StoredBehindALock", DeviceIDRead::StoredBehindALock },
        DeviceIDReadCase { "NoneStored", DeviceIDRead::NoneStored },
        DeviceIDReadCase { "TheReadFails", DeviceIDRead::Fails }, DeviceIDReadCase { "ItsPromptOutlivesItsLimit", DeviceIDRead::OutlivesItsPromptsLimit },
        DeviceIDReadCase { "TheQuitEndsItsPrompt", DeviceIDRead::EndedByTheQuit }),
    [](const ::testing::TestParamInfo<DeviceIDReadCase>& info) { return std::string(info.param.name); });

// A new id is held as soon as it is made: its store into the keyring, which may wait on the
// prompt that makes the keyring's first collection, holds no caller up, and what is held is read
// meanwhile without waiting on the keyring.
TEST_F(DeviceIDFromAKeyring, TheHeldIdIsReadWhileItsStoreWaitsOnAPrompt)
{
    SecretServiceSession session(m_folder / "session", std::chrono::milliseconds(0), {}, false);
    if (!session.running())
        GTEST_SKIP() << "dbus-daemon is not available";
    session.service().answerPrompts(FakeSecretService::PromptAnswer::Never);
    auto info = systemInfo("12", keychainAtStart());
    // Declared before the store, and so destroyed after it: the thread writes here until it is
    // joined.
    std::string first;
    // Also covers an ASSERT that leaves the test early. The calls are ended before the join,
    // because the prompt is never answered and the join alone would wait on it.
    struct Store {
        std::thread thread;
        // The quit ends the store's prompt.
        ~Store()
        {
            platform::keychain::endSecretServiceCalls();
            thread.join();
        }
    };
    std::optional<Store> store;
    store.emplace(std::thread([&] { first = info->deviceID(); }));
    // Once the prompt is up, the id has been made and its store is waiting, which is the moment
    // the checks below are about.
    session.service().waitForPrompts(1);

    auto held = info->deviceIDIfRead();
    ASSERT_TRUE(held) << "the held id waited on the keyring";
    EXPECT_TRUE(isDeviceIDText(*held)) << *held;
    EXPECT_EQ(info->deviceID(), *held);
    EXPECT_EQ(session.service().stored("deviceID"), std::nullopt);
    // Runs the destructor, so the thread is joined and its result can be read on the next line
    // without a race.
    store.reset();
    EXPECT_EQ(first, *held);
    // The quit ended the store under the keyring's prompt: the keyring was there, so nothing
    // went to the file instead.
    EXPECT_EQ(fileText().find(*held), std::string::npos) << fileText();
}

// A start outside the desktop session has the file alone, which holds no id: the id made then
// serves that start (and the next ones without the keyring), and gives way to the keyring's own
// at the first start where the keyring answers, leaving the file.
TEST_F(DeviceIDFromAKeyring, OneMadeWithoutTheKeyringGivesWayToItsOwn)
{
    SecretServiceSession session(m_folder / "session", std::chrono::milliseconds(0));
    if (!session.running())
        GTEST_SKIP() << "dbus-daemon is not available";
    const std::string kept = "0C6F7E4A-1D2B-4E5F-8A9B-0C1D2E3F4A5B";
    ASSERT_TRUE(keychainAtStart()->set("deviceID", kept));
    // Copied into a string, since the pointer from getenv need not stay valid once the variable is
    // changed.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    const std::string outside = systemInfo("12", keychainAtStart())->deviceID();
    EXPECT_TRUE(isDeviceIDText(outside)) << outside;
    EXPECT_NE(outside, kept);
    // A new keychain and a new info object return the same id, so it was read back from the file.
    EXPECT_EQ(systemInfo("12", keychainAtStart())->deviceID(), outside) << "at the next start without the keyring";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // The address is restored before this, so the keychain made next reaches the keyring again;
    // its id then wins and the one in the file is removed.
    session.restart([] { platform::keychain::endSecretServiceCalls(); });
    ASSERT_TRUE(session.running());
    EXPECT_EQ(systemInfo("12", keychainAtStart())->deviceID(), kept) << "at the first start with the keyring";
    EXPECT_EQ(session.service().stored("deviceID").value_or("(none)"), kept);
    EXPECT_EQ(fileText().find("deviceID"), std::string::npos) << fileText();
}

TEST(Hosts, KeepOnlySchemeAndAuthority)
{
    struct Case {
        const char* text;
        const char* url;
    };
    // Path, query and fragment are cut, while user, password and port stay as part of the
    // authority. An address with no path after the host comes back unchanged, query included, and
    // so does one without an authority, such as mailto.
    for (auto [text, url] : { Case { "https://kevra.com/api/v1?x=1#f", "https://kevra.com" }, Case { "https://u:p@h.example:8443/p", "https://u:p@h.example:8443" },
             Case { "https://h.example?x=1", "https://h.example?x=1" }, Case { "mailto:someone@example.com", "mailto:someone@example.com" } }) {
        auto host = QVHost::hostWithString(text);
        ASSERT_TRUE(host) << text;
        EXPECT_EQ(host->url().absoluteString(), url) << text;
    }
    // A file URL names no host, and text that is no URL gives none either.
    EXPECT_FALSE(QVHost::hostWithURL(URL::fileURL("/tmp/x")));
    EXPECT_FALSE(QVHost::hostWithString("not a url at all"));
}

TEST(Hosts, NamedHostsAreSettings)
{
    testing::support::TempDir dir;
    auto defaults = pf::UserDefaults::create(dir / "d.json");
    // With nothing stored under the name, the built-in address is used. A stored one takes its
    // place and is cut down to scheme and authority as well. A name without a built-in address
    // gives no host.
    EXPECT_EQ(QVHost::namedHost("kevraComHost", *defaults)->url().absoluteString(), *QVHost::defaultAddressOfNamedHost("kevraComHost"));
    defaults->setObjectForKey("http://127.0.0.1:8080/ignored/path", "kevraComHost");
    EXPECT_EQ(QVHost::namedHost("kevraComHost", *defaults)->url().absoluteString(), "http://127.0.0.1:8080");
    EXPECT_FALSE(QVHost::namedHost("noSuchHost", *defaults));
}

// Fixes the platform name, so that the expected text does not depend on the machine.
class FixedPlatform final : public QVPlatformInfo {
public:
    std::string currentPlatform() const override { return "Macintosh"; }
};
// Reports a chosen CPU type with subtype 0, which lets a test try a type that has no name.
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
    // Each part has its own source: 6.1.0 from the bundle, 7.88.1 and "Debian GNU/Linux 12" from
    // the dictionaries in systemInfo(), and en from the system language en-US. CPU type 7 is
    // written as x86_64.
    QVUserAgentBuilder x86(systemInfo("12"), localizer, std::make_shared<FixedPlatform>(), std::make_shared<FixedArch>(7), bundle);
    EXPECT_EQ(x86.defaultUserAgent(), "Kevra/6.1.0 CFNetwork/7.88.1 (Macintosh; x86_64; Debian GNU/Linux 12; en)");
    // Type 99 has no name: its place stays empty, but the separators remain, so the fields after
    // it keep their positions.
    QVUserAgentBuilder other(systemInfo("12"), localizer, std::make_shared<FixedPlatform>(), std::make_shared<FixedArch>(99), bundle);
    EXPECT_EQ(other.defaultUserAgent(), "Kevra/6.1.0 CFNetwork/7.88.1 (Macintosh; ; Debian GNU/Linux 12; en)");
    // The system info is required and is checked on construction, before any text is asked for.
    EXPECT_THROW(QVUserAgentBuilder(nullptr, localizer), platform::base::AssertionFailure);

    // The real classes ask the machine itself, so their answers are compared only where they are
    // known beforehand.
    if (pf::machineName() == "x86_64") {
        EXPECT_EQ(QVArchInfo().currentArch(), "x86_64");
        EXPECT_EQ(QVPlatformInfo().currentPlatform(), "Macintosh");
    }
}

} // namespace
