#pragma once

#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>

// Moves the previous desktop edition's kevras into the library, once, after a sign-in. Every
// question here needs a signed-in user.
class QVMigrationManagerProtocol {
public:
    virtual ~QVMigrationManagerProtocol() = default;
    // At least one former-edition migrator has a kevra to move for the signed-in user.
    virtual bool isMigrationNeeded() = 0;
    // Kevras moved so far (local plus synced) over the total to move, 0 to 1.
    virtual const platform::reactive::Property<float>& migrationProgress() const = 0;
    // Runs every migrator in order; a failing migrator ends its own chain quietly. Sends one
    // true and completes; never fails.
    virtual platform::reactive::Signal<bool> migrateUserContent() = 0;
};
