/*
 * Logs each stage of an editor's loading as a machine-triggered open entry. openKevraFields
 * supplies the shared fields and each callback adds its status; the window and the kevra are
 * ignored.
 */
#include <app/analytics/osx_event_logger.h>

namespace {

// Whatever made the editor fail, the entry names this one error: the cause is not shipped.
const Error& editorLoadingError()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const Error error("QVZUIKevraWindowController", -1);
    return error;
}

std::vector<QVLogFieldBase> openKevraFields(QVLogFieldBase status)
{
    return { QVActionLogField::openValue(), QVObjectLogField::kevraValue(), QVTriggerLogField::machineValue(), std::move(status) };
}

} // namespace

void QVOSXEventLogger::zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&)
{
    writeEntry(openKevraFields(QVStatusLogField::startedValue()));
}

void QVOSXEventLogger::zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&)
{
    writeEntry(openKevraFields(QVStatusLogField::successfulValue()));
}

void QVOSXEventLogger::zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&)
{
    auto fields = openKevraFields(QVStatusLogField::failedValue());
    // Only a failure carries a fifth field, added after the four shared ones.
    fields.push_back(QVErrorCodeLogField::logFieldWithError(editorLoadingError()));
    writeEntry(fields);
}
