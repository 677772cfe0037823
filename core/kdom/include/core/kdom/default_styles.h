#pragma once

#include <core/kdom/style_cache.h>

namespace tinykdom2 {

// The built-in style sheet that every style cache starts with: one universal rule that sets
// every property, then rules for the background and some object types.
class DefaultStyles final : public BasicDefaultStyles {
public:
    // The one instance, built on first use and never changed after.
    static const DefaultStyles& Get();

private:
    DefaultStyles();
    void Init();
};

} // namespace tinykdom2
