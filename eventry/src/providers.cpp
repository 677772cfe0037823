/*
 * Defines the destructors of the four provider types out of line, so code that includes their
 * headers links to these.
 */
#include <eventry/activity_info_provider.h>
#include <eventry/kevra_info_provider.h>
#include <eventry/log_environment_provider.h>

namespace eventry {

LogEnvironmentProvider::~LogEnvironmentProvider() = default;
MacLogEnvironmentProvider::~MacLogEnvironmentProvider() = default;
KevraInfoProvider::~KevraInfoProvider() = default;
ActivityInfoProvider::~ActivityInfoProvider() = default;

} // namespace eventry
