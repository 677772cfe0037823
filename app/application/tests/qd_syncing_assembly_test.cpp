#include "assembly_rows.h"

#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/service_keys.h>

#include <app/editor/host/guest_kevra_downloader.h>
#include <app/editor/host/upload_guard.h>
#include <app/sync/operation_factories.h>

using di::ObjectScope;
using shell_test::expectAssemblyRegisters;
using shell_test::row;

TEST(AssemblyRows, Syncing)
{
    expectAssemblyRegisters<QDSyncingAssembly>({
        row<QVSyncKevraManager>(ObjectScope::container),
        row<QVQDDownloadOperationFactory>(ObjectScope::container),
        row<QVDownloadOperationFactory>(ObjectScope::container),
        row<QVGuestDownloadOperationFactory>(ObjectScope::container),
        row<QVQDUploadOperationFactory>(ObjectScope::container),
        row<QVUploadOperationFactory>(ObjectScope::graph),
        row<QVSyncManager>(ObjectScope::container),
        row<QVUploadGuard>(ObjectScope::container),
    });
}
