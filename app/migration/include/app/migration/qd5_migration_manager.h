#pragma once

#include <app/migration/migration_manager_protocol.h>

// The migration of the former edition's kevras in its least form: nothing of that edition
// is moved yet, so no migration is ever needed and a migration ends at once, successfully.
class QVQD5MigrationManager final : public QVMigrationManagerProtocol {
public:
    bool isMigrationNeeded() override { return false; }
    const platform::reactive::Property<float>& migrationProgress() const override { return m_migrationProgress; }
    platform::reactive::Signal<bool> migrateUserContent() override { return platform::reactive::Signal<bool>::just(true); }

private:
    platform::reactive::Property<float> m_migrationProgress { 1.0f };
};
