#pragma once

// The library is built with hidden visibility; what callers may use is marked with this.
#define EVENTRY_EXPORT __attribute__((visibility("default")))
