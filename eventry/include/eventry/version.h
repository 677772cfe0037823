#pragma once

#include <eventry/export.h>

namespace eventry {

// Plain C symbols, so that a loader can find them by name.
extern "C" {
EVENTRY_EXPORT extern const double EventryVersionNumber;
EVENTRY_EXPORT extern const char EventryVersionString[];
}

} // namespace eventry
