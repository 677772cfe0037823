#pragma once

#include <app/foundation/values/user_account.h>

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

// The keyed-archive form of an account, as the keychain keeps it: one archived object per
// account, organisation and administrator, with one entry per field that has a value,
// keyed by the field's name. Reading also takes the forms earlier versions wrote:
// administrators archived as "QVBrioAdminUserData", and the zooming edition's organisation
// kept flat as "memberOfOrganizations" and "admins".
class QVUserAccountCoder final {
public:
    static platform::foundation::PropertyValue archivedValue(const QVUserAccount& account);
    static Expected<QVUserAccount> accountWithArchivedValue(const platform::foundation::PropertyValue& value);

    // The archive as the bytes of one item, and back; none for bytes that hold no account.
    static platform::foundation::Data encodeUserAccount(const QVUserAccount& account);
    static std::optional<QVUserAccount> decodeUserAccount(const platform::foundation::Data& data);
};
