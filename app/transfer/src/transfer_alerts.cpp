/*
 * Turns an alert kind into a ready alert from one constant table, whose rows tie each kind to a
 * style, an optional icon, localization keys and an ordered list of buttons. QVMakeTransferAlert
 * gets its row through QVTransferAlertRowFor, resolves the keys in the caller's bundle, adds the
 * buttons in row order and then gives one of them the Escape key. The alert comes back unshown, so
 * presenting it and acting on the chosen button are left to the caller. Button order is therefore
 * shared knowledge between the table, the Escape index and whoever reads the answer.
 */
#include <app/transfer/transfer_alerts.h>

#include <app/foundation/environment/localizer.h>

#include <platform/base/assert.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>

namespace ui = platform::ui;

const std::vector<QVTransferAlertRow>& QVTransferAlertTable()
{
    // Built once, on the first call, and never changed, so references to its rows stay valid until
    // the program ends. The rows are filled by position: kind, style, icon, title key, message
    // key, button keys and, in the unsupportedXML row alone, the index of the Escape button. Rows
    // without that last value keep the default of the row type. Reordering the keys of a row moves
    // its buttons and can also move Escape to another one.
    static const std::vector<QVTransferAlertRow> rows {
        { QVTransferAlert::KvbExportMissingAssets, ui::AlertStyle::Informational, "export_failed_dialog",
            "listView.kvbExportFailedDialog[missingAssets].title", "listView.kvbExportFailedDialog[missingAssets].message",
            { "listView.kvbExportFailedDialog[missingAssets].exportButton.title", "listView.kvbExportFailedDialog[missingAssets].cancelButton.title" } },
        { QVTransferAlert::KvbExportNotEnoughDiskSpace, ui::AlertStyle::Informational, "export_failed_dialog",
            "listView.kvbExportFailedDialog[notEnoughDiskSpace].title", "listView.kvbExportFailedDialog[notEnoughDiskSpace].message",
            { "listView.kvbExportFailedDialog[notEnoughDiskSpace].dismissButton.title" } },
        { QVTransferAlert::KvbExportPermissionDenied, ui::AlertStyle::Informational, "export_failed_dialog",
            "listView.kvbExportFailedDialog[permissionDenied].title", "listView.kvbExportFailedDialog[permissionDenied].message",
            { "listView.kvbExportFailedDialog[permissionDenied].dismissButton.title" } },
        { QVTransferAlert::KvbExportUnknownError, ui::AlertStyle::Informational, "export_failed_dialog",
            "listView.kvbExportFailedDialog[unknownError].title", "listView.kvbExportFailedDialog[unknownError].message",
            { "listView.kvbExportFailedDialog[unknownError].dismissButton.title" } },
        { QVTransferAlert::KvbImportConflict, ui::AlertStyle::Warning, nullptr, "listView.kvbImportConflictDialog[alreadyImported].title",
            "listView.kvbImportConflictDialog[alreadyImported].message",
            { "listView.kvbImportConflictDialog[alreadyImported].openTheOldOneButton.title",
                "listView.kvbImportConflictDialog[alreadyImported].importTheNewOneButton.title",
                "listView.kvbImportConflictDialog[alreadyImported].dismissButton.title" } },
        { QVTransferAlert::KvbImportMissingMedia, ui::AlertStyle::Informational, "import_failed_dialog", "listView.kvbImportMissingMediaDialog.title",
            "listView.kvbImportMissingMediaDialog.message",
            { "listView.kvbImportMissingMediaDialog.importAnywayButton.title", "listView.kvbImportMissingMediaDialog.cancelButton.title" } },
        // Any other failure of the job: the user is told instead of left without an answer.
        { QVTransferAlert::KvbImportFailed, ui::AlertStyle::Informational, "import_failed_dialog", "kvbImportFailedDialog[unknownError].title",
            "kvbImportFailedDialog[unknownError].message", { "kvbImportFailedDialog[unknownError].dismissButton.title" } },
        { QVTransferAlert::KvbImportNotAvailable, ui::AlertStyle::Warning, "import_failed_dialog", "kvbImportDisabledAlert.title",
            "kvbImportDisabledAlert.message", { "kvbImportDisabledAlert.okButton.title" } },
        { QVTransferAlert::KvbImportLoginRequired, ui::AlertStyle::Warning, nullptr, "kvbImportFailedDialog[notLoggedIn].title",
            "kvbImportFailedDialog[notLoggedIn].message", { "kvbImportFailedDialog[notLoggedIn].dismissButton.title" } },
        { QVTransferAlert::PortableExportUnknownError, ui::AlertStyle::Informational, "export_failed_dialog",
            "portableExport.exportFailedDialog[unknownError].title", "portableExport.exportFailedDialog[unknownError].message",
            { "portableExport.exportFailedDialog[unknownError].dismissButton.title" } },
        { QVTransferAlert::PortableExportNotEnoughDiskSpace, ui::AlertStyle::Informational, "export_failed_dialog",
            "portableExport.exportFailedDialog[notEnoughDiskSpace].title", "portableExport.exportFailedDialog[notEnoughDiskSpace].message",
            { "portableExport.exportFailedDialog[notEnoughDiskSpace].dismissButton.title" } },
        { QVTransferAlert::PortableExportPermissionDenied, ui::AlertStyle::Informational, "export_failed_dialog",
            "portableExport.exportFailedDialog[permissionDenied].title", "portableExport.exportFailedDialog[permissionDenied].message",
            { "portableExport.exportFailedDialog[permissionDenied].dismissButton.title" } },
        { QVTransferAlert::PortableExportMissingAssets, ui::AlertStyle::Informational, "export_failed_dialog",
            "portableExport.exportFailedDialog[missingAssets].title", "portableExport.exportFailedDialog[missingAssets].message",
            { "portableExport.exportFailedDialog[missingAssets].exportButton.title",
                "portableExport.exportFailedDialog[missingAssets].cancelButton.title" } },
        // Escape confirms: contacting support must be chosen on purpose.
        { QVTransferAlert::PortableExportUnsupportedXML, ui::AlertStyle::Informational, "export_failed_dialog",
            "portableExport.exportFailedDialog[unsupportedXML].title", "portableExport.exportFailedDialog[unsupportedXML].message",
            { "portableExport.exportFailedDialog[unsupportedXML].confirmButton.title",
                "portableExport.exportFailedDialog[unsupportedXML].contactSupportButton.title" },
            0 },
    };
    return rows;
}

// Searches from the front and returns the first match, so a second row for the same kind would
// never be reached. The result refers into the static table and is not a copy.
const QVTransferAlertRow& QVTransferAlertRowFor(QVTransferAlert alert)
{
    for (const auto& row : QVTransferAlertTable())
        if (row.alert == alert)
            return row;
    // Reached only for a kind that has no row; adding an enum value therefore means adding a row
    // too.
    KEVRA_ASSERT(false, "every alert has its row");
    // Where execution goes on after the assertion, the reference still needs a real row to bind
    // to: the first one, KvbExportMissingAssets.
    return QVTransferAlertTable().front();
}

std::shared_ptr<ui::Alert> QVMakeTransferAlert(QVTransferAlert which, const platform::foundation::Bundle& bundle)
{
    const auto& row = QVTransferAlertRowFor(which);
    auto alert = ui::Alert::create();
    alert->setAlertStyle(row.style);
    // The icon is optional: the import conflict and login rows hold nullptr here, and the alert
    // then keeps whatever icon it has by itself.
    if (row.iconName)
        alert->setIcon(ui::Image::named(row.iconName));
    alert->setMessageText(qv_localizedStringForKey(bundle, row.messageKey, ""));
    alert->setInformativeText(qv_localizedStringForKey(bundle, row.informativeKey, ""));
    std::vector<std::shared_ptr<ui::Button>> buttons;
    // Collects the buttons in the order of the keys, so an index into the row's keys is also an
    // index into this vector.
    for (const char* key : row.buttonKeys)
        buttons.push_back(alert->addButtonWithTitle(qv_localizedStringForKey(bundle, key, "")));
    // Without this check an empty list would make size() - 1 wrap round to the largest unsigned
    // value.
    if (!buttons.empty()) {
        // A negative escapeButton means the last button: with the three buttons of the import
        // conflict that gives index 2, the dismiss button. The unsupportedXML row says 0, so
        // Escape goes to its confirm button although contactSupport is last. An alert with one
        // button gives it Escape by the same rule, 1 - 1 = 0.
        auto index = row.escapeButton < 0 ? buttons.size() - 1 : static_cast<std::size_t>(row.escapeButton);
        KEVRA_ASSERT(index < buttons.size(), "the Escape button is one of the alert's");
        // Octal 033 is 27, the ASCII escape character.
        buttons[index]->setKeyEquivalent("\033");
    }
    return alert;
}
