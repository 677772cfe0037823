#include <app/sharing/collaborator_permission.h>

#include <gtest/gtest.h>

namespace {

QVQDCollaborator withRole(long role, const std::string& email = "a@x.com")
{
    return *QVQDCollaborator::modelWithDictionary({ { "email", email }, { "role", role } });
}

// The granted rights as "R", "E", "C", "V" in that order, "-" for none.
std::string rights(const QVQDCollaboratorPermission& p)
{
    std::string text = std::string(p.canRemove ? "R" : "") + (p.canAddEditor ? "E" : "") + (p.canAddCommenter ? "C" : "")
        + (p.canAddViewer ? "V" : "");
    return text.empty() ? "-" : text;
}

} // namespace

TEST(CollaboratorPermissionTest, TheMatrixForTwoDifferentCollaborators)
{
    // Rows: acting role 0..4; columns: subject role 0..4.
    const char* matrix[5][5] = {
        { "-", "-", "-", "-", "-" },
        { "-", "REV", "REV", "REV", "REV" },
        { "-", "-", "REV", "REV", "REV" },
        { "-", "-", "-", "V", "V" },
        { "-", "-", "-", "-", "-" },
    };
    // No flag stands for the commenter, so a collaborator never has role 3: its row and column stay out.
    for (long a = 0; a <= 4; ++a) {
        for (long s = 0; s <= 4; ++s) {
            if (a == 3 || s == 3)
                continue;
            auto acting = withRole(a);
            auto subject = withRole(s);
            EXPECT_EQ(rights(QVQDCollaboratorPermission::permissionOfCollaborator(acting, subject)), matrix[a][s]) << a << " over " << s;
        }
    }
}

TEST(CollaboratorPermissionTest, OneselfMayOnlyLeaveAndNeverAsOwner)
{
    const char* expected[5] = { "R", "-", "R", "R", "R" };
    for (long role : { 0L, 1L, 2L, 4L }) {
        auto self = withRole(role);
        EXPECT_EQ(rights(QVQDCollaboratorPermission::permissionOfCollaborator(self, self)), expected[role]) << role;
    }
    // Equal content is not the same collaborator.
    auto viewer = withRole(4, "same@x.com");
    auto twin = withRole(4, "same@x.com");
    ASSERT_TRUE(viewer == twin);
    EXPECT_EQ(rights(QVQDCollaboratorPermission::permissionOfCollaborator(viewer, twin)), "-");
    auto editor = withRole(2, "same@x.com");
    auto editorTwin = withRole(2, "same@x.com");
    EXPECT_EQ(rights(QVQDCollaboratorPermission::permissionOfCollaborator(editor, editorTwin)), "REV");
    auto owner = withRole(1);
    auto otherOwner = withRole(1, "b@x.com");
    EXPECT_EQ(rights(QVQDCollaboratorPermission::permissionOfCollaborator(owner, otherOwner)), "REV");
}
