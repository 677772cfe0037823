#pragma once

#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>

#include <memory>
#include <string>
#include <vector>

// The alerts of the export and import dialogs, one row each: every text is a key of the
// application's strings, every alert takes Escape on its last button unless its row names another.
enum class QVTransferAlert {
    KvbExportMissingAssets,
    KvbExportNotEnoughDiskSpace,
    KvbExportPermissionDenied,
    KvbExportUnknownError,
    KvbImportConflict,
    KvbImportMissingMedia,
    KvbImportFailed,
    KvbImportNotAvailable,
    KvbImportLoginRequired,
    PortableExportUnknownError,
    PortableExportNotEnoughDiskSpace,
    PortableExportPermissionDenied,
    PortableExportMissingAssets,
    PortableExportUnsupportedXML,
};

struct QVTransferAlertRow {
    QVTransferAlert alert;
    platform::ui::AlertStyle style;
    // None: the application's icon.
    const char* iconName;
    const char* messageKey;
    const char* informativeKey;
    std::vector<const char*> buttonKeys;
    // The button that answers Escape; -1 for the last one.
    int escapeButton = -1;
};

const std::vector<QVTransferAlertRow>& QVTransferAlertTable();
const QVTransferAlertRow& QVTransferAlertRowFor(QVTransferAlert alert);
// The alert of the row, its texts looked up in `bundle`'s strings.
std::shared_ptr<platform::ui::Alert> QVMakeTransferAlert(QVTransferAlert alert, const platform::foundation::Bundle& bundle);
