/*
 * Records in the user defaults which application versions have run, and tells from that whether
 * this launch is the first or follows a version change. The constructor first updates the stored
 * record and then reads its own state back from it, so the object describes the record as it stood
 * at launch.
 */
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/foundation/uuid.h>

namespace pf = platform::foundation;

std::optional<std::string> qv_currentAppVersion(const pf::Bundle& bundle)
{
    return bundle.shortVersionString();
}

// Accepts a boolean or a number, where any number but 0 means true. A missing key or a value of
// another type, such as a string, counts as not production.
bool qv_isProductionBuild(const pf::Bundle& bundle)
{
    auto value = bundle.objectForInfoDictionaryKey("QVProductionBuild");
    if (!value)
        return false;
    if (auto b = value->boolean())
        return *b;
    if (auto n = value->number())
        return *n != 0;
    return false;
}

QVVersionTracker::QVVersionTracker() : QVVersionTracker(pf::UserDefaults::standard(), pf::Bundle::main()) {}

QVVersionTracker::QVVersionTracker(std::shared_ptr<pf::UserDefaults> defaults, std::shared_ptr<pf::Bundle> bundle)
    : m_defaults(std::move(defaults))
    , m_bundle(std::move(bundle))
{
    KEVRA_ASSERT(m_defaults != nullptr, "aDefaults");
    KEVRA_ASSERT(m_bundle != nullptr, "aBundle");
    // Must come before the reads below, which would otherwise miss the version just left.
    registerCurrentVersion();
    m_versionHistory = m_defaults->stringArrayForKey("QVPreviousVersions").value_or(std::vector<std::string> {});
    // Stays true on every later launch once a change is recorded, unlike m_hasJustUpgraded, which
    // is set only on the launch that finds the change.
    m_hasUpgraded = !m_versionHistory.empty();
    if (!m_versionHistory.empty())
        m_previousVersion = m_versionHistory.back();
    m_currentVersion = m_defaults->stringForKey("QVCurrentVersion").value_or("");
    m_appSessionID = pf::uuidString();
}

void QVVersionTracker::registerCurrentVersion()
{
    auto version = qv_currentAppVersion(*m_bundle);
    bool currentVersion = version.has_value() && !version->empty();
    KEVRA_ASSERT(currentVersion, "CFBundleShortVersionString must not be empty!");
    auto recorded = m_defaults->stringForKey("QVCurrentVersion");
    if (!recorded) {
        m_isFirstTimeLaunch = true;
        m_defaults->setObjectForKey(*version, "QVCurrentVersion");
        (void)m_defaults->synchronize();
        return;
    }
    // Any difference counts, a step back too: with "1.2" recorded and "1.3" running, "1.2" joins
    // the history; running "1.2" again later adds "1.3". The newest former version is thus last.
    if (*recorded != *version) {
        auto previous = m_defaults->stringArrayForKey("QVPreviousVersions").value_or(std::vector<std::string> {});
        previous.push_back(*recorded);
        m_defaults->setObjectForKey(pf::PropertyArray(previous.begin(), previous.end()), "QVPreviousVersions");
        m_defaults->setObjectForKey(*version, "QVCurrentVersion");
        (void)m_defaults->synchronize();
        m_hasJustUpgraded = true;
    }
}
