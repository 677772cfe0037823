#pragma once

#include <eventry/export.h>
#include <eventry/kevra_facts.h>

#include <optional>
#include <string>

namespace eventry {

// The facts about one kevra that a line carries. A line reads the members it needs once each,
// while it is built, and keeps no reference to the provider; reading must have no effect.
class EVENTRY_EXPORT KevraInfoProvider {
public:
    virtual ~KevraInfoProvider();

    virtual std::string localID() const = 0;
    virtual std::optional<std::string> oid() const = 0;
    // Written as "kevra_folder_id".
    virtual std::optional<std::string> storageID() const = 0;
    virtual KevraOwnership ownership() const = 0;
    virtual KevraPrivacy privacy() const = 0;
    virtual KevraType type() const = 0;
    virtual KevraUserRights userRights() const = 0;
};

} // namespace eventry
