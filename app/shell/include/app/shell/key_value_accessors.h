#pragma once

#include <platform/ui/observation.h>

#include <optional>
#include <string>

// The boolean states that bindings read and set by key on views, controls and progress
// indicators. Read: "hidden" (views), "enabled" (controls), "animating" (progress
// indicators: always false, a binding never sees a running animation) and "indeterminate"
// (progress indicators). Set: "isHidden", "isEnabled", and "animating" (starts or stops a
// progress indicator's animation).

// None when the object has no readable key of that name.
std::optional<bool> qv_valueForKey(platform::ui::Object& object, const std::string& key);
// False when the object has no settable key of that name.
bool qv_setValueForKey(platform::ui::Object& object, const std::string& key, bool value);
