#pragma once

#include <platform/foundation/bundle.h>

#include <string>

// Which edition is running, from the main bundle's identifier: 1 the zooming edition, 2 the
// Brio edition, 0 any other identifier or none. Both identifiers are build settings. Asked
// anew on every call.
enum QVKind : unsigned {
    QVKindNone = 0,
    QVKindClassic = 1,
    QVKindBrio = 2,
};

unsigned qv_kind();
bool qv_isBrio();
bool qv_isClassic();
// The display name of the product family's other desktop application (a build setting for
// each edition).
std::string qv_otherApplicationName();

// The same questions about another bundle.
unsigned qv_kindOfBundle(const platform::foundation::Bundle& bundle);
std::string qv_otherApplicationNameOfBundle(const platform::foundation::Bundle& bundle);
