#pragma once

#include <eventry/export.h>

#include <string>

namespace eventry {

// Active time of the user under keys of the caller's choosing; the application implements
// it, no line takes one.
class EVENTRY_EXPORT ActivityInfoProvider {
public:
    virtual ~ActivityInfoProvider();

    // Seconds recorded under the key, which then starts again from zero.
    virtual double getAndResetActiveTimeFor(const std::string& key) = 0;
    virtual void resetActiveTimeFor(const std::string& key) = 0;
    virtual void reportActivityFor(const std::string& key) = 0;
    virtual void concludeActiveTimeFor(const std::string& key) = 0;
};

} // namespace eventry
