/*
 * Turns the events of the share dialog into typed share lines and hands them to `write`. An action
 * of the user gives one line, while a background change has a started line and a successful or
 * failed one. The helpers in the unnamed namespace first translate the raw numbers of the view
 * model into the values the lines accept, so an unlisted number still gives a line. The methods
 * keep nothing between calls, so matching a start with its end is left to whoever reads the lines.
 */
#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_share.h>

#include <limits>

// Share lines carry the collaborator's e-mail address: the service's reports need it.

namespace Share = eventry::LogLine::Share;
using eventry::LogField::CollaboratorRoleValue;
using eventry::LogField::NewCollaboratorRoleValue;
using eventry::LogField::NewKevraPrivacyValue;

namespace {

constexpr unsigned long kPrivacyCollaborators = 3;
constexpr unsigned long kPrivacyWithLink = 2;
constexpr unsigned long kCopyrightReusable = 1;
constexpr long kRoleOwner = 1;
constexpr long kRoleEditor = 2;

NewKevraPrivacyValue privacyValue(unsigned long privacy)
{
    // 3 gives `private_` and 2 gives `hidden`; 1, 0 or 7 all give `public_`. A further privacy
    // level needs its own case here, or its lines will say public.
    switch (privacy) {
    case kPrivacyCollaborators:
        return NewKevraPrivacyValue::private_;
    case kPrivacyWithLink:
        return NewKevraPrivacyValue::hidden;
    default:
        return NewKevraPrivacyValue::public_;
    }
}

bool isReusable(unsigned long copyright)
{
    // Only 1 gives true; 0, 2 and every other number give false.
    return copyright == kCopyrightReusable;
}

// Commenters and the remove option count as viewers.
CollaboratorRoleValue roleValue(long role)
{
    // 1 gives owner and 2 gives editor, while 3, 0 or a negative number gives viewer. An unlisted
    // role is thus never logged as more than a viewer.
    switch (role) {
    case kRoleOwner:
        return CollaboratorRoleValue::owner;
    case kRoleEditor:
        return CollaboratorRoleValue::editor;
    default:
        return CollaboratorRoleValue::viewer;
    }
}

// Repeats the mapping of `roleValue` for the field that holds the role after a change. The two
// switches must stay in step, or the same number would appear as two different roles within one
// line.
NewCollaboratorRoleValue newRoleValue(long role)
{
    switch (role) {
    case kRoleOwner:
        return NewCollaboratorRoleValue::owner;
    case kRoleEditor:
        return NewCollaboratorRoleValue::editor;
    default:
        return NewCollaboratorRoleValue::viewer;
    }
}

// The line holds a signed number; an id beyond its range, which the service does not hand
// out, is capped rather than wrapped to a negative id.
std::int64_t contactIDValue(std::uint64_t contactID)
{
    // The limit is cast to the unsigned type because `std::min` takes two arguments of one type.
    // An id of 42 stays 42; 9223372036854775808, one above the limit, becomes 9223372036854775807.
    constexpr auto kMaximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(contactID, kMaximum));
}

// Chosen by overload for the adding events, whose contact id may be absent.
std::optional<std::int64_t> contactIDValue(std::optional<std::uint64_t> contactID)
{
    // A missing id stays missing instead of becoming 0, which would read as a real id.
    if (!contactID)
        return std::nullopt;
    // The dereferenced value is a plain unsigned number, so this picks the capping overload above
    // and does not call itself.
    return contactIDValue(*contactID);
}

// An empty error stands for none: the line then has no "errorcode".
std::optional<std::string> errorCode(const Error& error)
{
    if (error.isEmpty())
        return std::nullopt;
    // The folder and update lines get their error text from this same static helper, so codes read
    // alike in all of them.
    return QVOSXEventLogger::errorCodeText(error);
}

} // namespace

void QVOSXEventLogger::shareViewModelWillChangePrivacyForKevraWithDescriptor(const QVShareViewModel&, unsigned long privacy,
    const QVKevraDescriptor&)
{
    // This line does not name the kevra: the descriptor is ignored and only the chosen privacy
    // goes out.
    write(Share::UserChangesPrivacySettingInShareDialog(privacyValue(privacy), *this));
}

void QVOSXEventLogger::shareViewModelWillChangeCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long copyright,
    const QVKevraDescriptor& descriptor)
{
    write(Share::UserTogglesReusableCheckboxInShareDialog(isReusable(copyright), *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidStartChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long privacy,
    unsigned long copyright, const QVKevraDescriptor& descriptor)
{
    write(Share::ChangeKevraPrivacyBackgroundProcessStarted(privacyValue(privacy), isReusable(copyright), *kevraInfoProvider(descriptor),
        *this));
}

void QVOSXEventLogger::shareViewModelDidFinishChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long privacy,
    unsigned long copyright, const QVKevraDescriptor& descriptor)
{
    write(Share::ChangeKevraPrivacyBackgroundProcessSuccessful(privacyValue(privacy), isReusable(copyright), *kevraInfoProvider(descriptor),
        *this));
}

void QVOSXEventLogger::shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(const QVShareViewModel&,
    unsigned long privacy, unsigned long copyright, const QVKevraDescriptor& descriptor, const Error& error)
{
    write(Share::ChangeKevraPrivacyBackgroundProcessFailed(privacyValue(privacy), isReusable(copyright), errorCode(error),
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidCopyShareLinkForKevraDescriptor(const QVShareViewModel&, const QVKevraDescriptor&)
{
    write(Share::UserCopiesLinkInShareDialog(*this));
}

void QVOSXEventLogger::shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long role,
    const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor)
{
    // The e-mail is passed on even when there is no contact id, so a collaborator without one can
    // still be told apart.
    write(Share::UserAddsACollaboratorInShareDialog(roleValue(role), contactIDValue(contactID), email, *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidStartAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&,
    long role, const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::AddCollaboratorBackgroundProcessStarted(roleValue(role), contactIDValue(contactID), email, *kevraInfoProvider(descriptor),
        *this));
}

void QVOSXEventLogger::shareViewModelDidFinishAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&,
    long role, const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::AddCollaboratorBackgroundProcessSuccessful(roleValue(role), contactIDValue(contactID), email,
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(const QVShareViewModel&,
    long role, const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor, const Error& error)
{
    write(Share::AddCollaboratorBackgroundProcessFailed(roleValue(role), contactIDValue(contactID), email, errorCode(error),
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&,
    long role, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    // Removal takes a plain id, not an optional one, so this line and the other removal lines
    // always hold a number.
    write(Share::UserRemovesACollaboratorInShareDialog(roleValue(role), contactIDValue(contactID), email, *kevraInfoProvider(descriptor),
        *this));
}

void QVOSXEventLogger::shareViewModelDidStartRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&,
    long role, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::RemoveCollaboratorBackgroundProcessStarted(roleValue(role), contactIDValue(contactID), email,
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidFinishRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&,
    long role, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::RemoveCollaboratorBackgroundProcessSuccessful(roleValue(role), contactIDValue(contactID), email,
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidFailToRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptorError(const QVShareViewModel&,
    long role, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor, const Error& error)
{
    write(Share::RemoveCollaboratorBackgroundProcessFailed(roleValue(role), contactIDValue(contactID), email, errorCode(error),
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelWillChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(
    const QVShareViewModel&, long oldRole, long newRole, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    // The old role goes before the contact and the new one after the e-mail, each through its own
    // helper: `oldRole` 2 and `newRole` 1 log a change from editor to owner. Equal roles are not
    // filtered out.
    write(Share::UserChangesCollaboratorRoleInShareDialog(roleValue(oldRole), contactIDValue(contactID), email, newRoleValue(newRole),
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidStartChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(
    const QVShareViewModel&, long oldRole, long newRole, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::ChangeCollaboratorRoleBackgroundProcessStarted(roleValue(oldRole), contactIDValue(contactID), email, newRoleValue(newRole),
        *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(
    const QVShareViewModel&, long oldRole, long newRole, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor)
{
    write(Share::ChangeCollaboratorRoleBackgroundProcessSuccessful(roleValue(oldRole), contactIDValue(contactID), email,
        newRoleValue(newRole), *kevraInfoProvider(descriptor), *this));
}

void QVOSXEventLogger::shareViewModelDidFailToChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptorError(
    const QVShareViewModel&, long oldRole, long newRole, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor,
    const Error& error)
{
    // Both roles are logged on failure too, so the line shows which change did not happen.
    write(Share::ChangeCollaboratorRoleBackgroundProcessFailed(roleValue(oldRole), contactIDValue(contactID), email, newRoleValue(newRole),
        errorCode(error), *kevraInfoProvider(descriptor), *this));
}
