/*
 * Gives eight forward-declared syncing classes their string service keys and declares the assembly
 * that is handed the registrar. The keys need the class names alone, so no class definition is
 * pulled in here.
 */
#pragma once

#include <app/container/assembly_base.h>
#include <app/container/service_key.h>

class QVDownloadOperationFactory;
class QVGuestDownloadOperationFactory;
class QVQDDownloadOperationFactory;
class QVQDUploadOperationFactory;
class QVSyncKevraManager;
class QVSyncManager;
class QVUploadGuard;
class QVUploadOperationFactory;

KEVRA_SERVICE_KEY(QVSyncManager, "QVSyncManager");
KEVRA_SERVICE_KEY(QVSyncKevraManager, "QVSyncKevraManager");
// The key "QVDownloadOperationFactory" belongs to QVQDDownloadOperationFactory, while the class of
// that name is found under the Protocol key.
KEVRA_SERVICE_KEY(QVDownloadOperationFactory, "QVDownloadOperationFactoryProtocol");
KEVRA_SERVICE_KEY(QVQDDownloadOperationFactory, "QVDownloadOperationFactory");
KEVRA_SERVICE_KEY(QVGuestDownloadOperationFactory, "QVGuestDownloadOperationFactory");
KEVRA_SERVICE_KEY(QVUploadOperationFactory, "QVUploadOperationFactory");
KEVRA_SERVICE_KEY(QVQDUploadOperationFactory, "QVQDUploadOperationFactory");
KEVRA_SERVICE_KEY(QVUploadGuard, "QVUploadGuard");

// Registers the upload and download operation factories, the sync manager and the upload guard; each registration comes with its class.
class QDSyncingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
