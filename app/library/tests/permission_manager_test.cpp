/*
 * Checks which actions on kevras and folders the permission manager allows to owners, editors and
 * others. A login double publishes a user or nobody, and the manager, built once per test on that
 * double, is asked again after each change of user. Kevras are made as descriptors from a property
 * dictionary, and the answers to twelve questions are packed into one string that is compared with
 * a table row.
 */
#include <app/library/permission_manager.h>

#include <app/foundation/values/json_writer.h>

#include <testing/foundation/test_login_manager.h>

#include <gtest/gtest.h>

namespace {

QVKevraDescriptor kevra(std::int64_t owner, bool editable, bool copiable, QVKevraPrivacy privacy, bool hasOID)
{
    PropertyDictionary values { { "localID", "L" }, { "ownerUserID", owner }, { "currentVersion", 1 }, { "xmlSchemaVersion", "0" },
        { "isEditable", editable }, { "isCopiable", copiable }, { "privacy", static_cast<std::int64_t>(privacy) } };
    // A kevra without an oid lacks the key altogether; the table's two rows of this kind are
    // refused adding to a folder and sharing.
    if (hasOID)
        values.emplace("oid", "k1");
    auto made = QVKevraDescriptor::modelWithDictionary(values);
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

std::optional<QVUserAccount> user(std::int64_t id)
{
    auto made = QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
    EXPECT_TRUE(made);
    return *made;
}

// The answers in one string, one letter per rule: rename, delete, copy, edit, save to
// file, export, add to folder, move to synced, move to local, set privacy, PDF, share.
std::string answers(const QVQDPermissionManager& p, const QVKevraDescriptor& d)
{
    std::string out;
    // The order of these calls is the order of the letters in the expected strings, so a new rule
    // must go in at the same place in both.
    for (bool yes : { p.canRenameKevraWithDescriptor(d), p.canDeleteKevraWithDescriptor(d), p.canCopyKevraWithDescriptor(d),
             p.canEditKevraWithDescriptor(d), p.canSaveKevraToFileWithDescriptor(d), p.canExportKevraWithDescriptor(d),
             p.canAddKevraToFolderWithDescriptor(d), p.canMoveKevraToSyncedWithDescriptor(d), p.canMoveKevraToLocalWithDescriptor(d),
             p.canSetPrivacyForKevraWithDescriptor(d), p.canExportKevraToPDFWithDescriptor(d), p.canShareKevraWithDescriptor(d) })
        out += yes ? 'y' : '-';
    return out;
}

TEST(PermissionManager, RulesForOwnersEditorsAndOthers)
{
    // With nobody signed in, a kevra of owner 0 gets the owner's answers and one of owner 7 a
    // stranger's. The two editable rows differ in the oid alone: without it the seventh and
    // twelfth letters, add to folder and share, turn from y to -.
    struct Case {
        std::optional<std::int64_t> signedIn;
        std::int64_t owner;
        bool editable, copiable;
        QVKevraPrivacy privacy;
        bool hasOID;
        const char* expected;
    } cases[] = {
        // rename delete copy edit save export add synced local privacy pdf share
        { 7, 7, false, false, QVKevraPrivacyPrivate, true, "yyyyyyy-y--y" },
        { 8, 7, false, false, QVKevraPrivacyPrivate, true, "-----------y" },
        { 8, 7, false, false, QVKevraPrivacyPublic, true, "-----y-----y" },
        { 8, 7, false, false, QVKevraPrivacyReusable, true, "-----y-----y" },
        { 8, 7, false, false, QVKevraPrivacyHidden, true, "-----y-----y" },
        { 8, 7, false, true, QVKevraPrivacyPrivate, true, "--y--------y" },
        { 8, 7, true, false, QVKevraPrivacyPrivate, true, "y--yyyy----y" },
        { 8, 7, true, false, QVKevraPrivacyPrivate, false, "y--yyy------" },
        { 7, 7, false, false, QVKevraPrivacyLocal, false, "yyyyyy-y----" },
        { std::nullopt, 0, false, false, QVKevraPrivacyPrivate, true, "yyyyyyy-y--y" },
        { std::nullopt, 7, false, false, QVKevraPrivacyPrivate, true, "-----------y" },
    };
    auto login = std::make_shared<TestLoginManager>();
    QVQDPermissionManager permissions(login);
    for (const auto& c : cases) {
        // One manager serves all rows, so its answers have to follow the user published last, not
        // the one it was built with.
        login->publish(c.signedIn ? user(*c.signedIn) : std::nullopt);
        auto d = kevra(c.owner, c.editable, c.copiable, c.privacy, c.hasOID);
        EXPECT_EQ(answers(permissions, d), c.expected) << "user " << c.signedIn.value_or(0) << " owner " << c.owner << " editable " << c.editable
                                                       << " copiable " << c.copiable << " privacy " << c.privacy << " oid " << c.hasOID;
    }
}

TEST(PermissionManager, OnlyTheCreatorEditsAFolder)
{
    auto remote = QVRemoteFolder::modelFromJSONDictionary(qv_JSONObjectWithData(R"({"uuid":"u","name":"N","creator":7,"deleted":0,"created":1})").value());
    ASSERT_TRUE(remote);
    auto folder = QVFolder::folderWithRemoteFolder(*remote, {});
    auto login = std::make_shared<TestLoginManager>();
    QVQDPermissionManager permissions(login);
    // Folder and manager stay the same from here on; the published user alone turns the answer.
    login->publish(user(7));
    EXPECT_TRUE(permissions.canEditFolder(folder));
    login->publish(user(8));
    EXPECT_FALSE(permissions.canEditFolder(folder));
}

} // namespace
