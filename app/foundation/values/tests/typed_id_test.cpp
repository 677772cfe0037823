/*
 * Checks that identifiers refuse empty text and that two of them are equal only when both text and
 * class agree. The same text is put into several identifier classes and compared directly, through
 * a plain base object and inside hashed and ordered sets. Unique strings are tested for repeats.
 */
#include <app/foundation/values/typed_id.h>
#include <app/foundation/values/unique_string.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unordered_set>

namespace {

TEST(TypedID, NoEmptyIdentifiers)
{
    EXPECT_FALSE(QVID::idWithString(""));
    EXPECT_FALSE(QVKevraOID::oidWithString(""));
    EXPECT_FALSE(QVUserOID::oidWithString(""));
    auto id = QVKevraOID::oidWithString("abcdefghijkl");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->description(), "abcdefghijkl");
    std::ostringstream out;
    out << *id;
    EXPECT_EQ(out.str(), "abcdefghijkl");
}

TEST(TypedID, TheClassTakesPartInEquality)
{
    auto kevra = *QVKevraOID::oidWithString("same");
    auto kevraAgain = *QVKevraOID::oidWithString("same");
    auto user = *QVUserOID::oidWithString("same");
    auto plain = *QVID::idWithString("same");
    EXPECT_EQ(kevra, kevraAgain);
    EXPECT_EQ(std::hash<QVKevraOID>()(kevra), std::hash<QVKevraOID>()(kevraAgain));
    EXPECT_FALSE(static_cast<const QVID&>(kevra) == user);
    EXPECT_FALSE(plain == kevra);
    EXPECT_FALSE(*QVKevraOID::oidWithString("other") == kevra);

    // Held as a plain identifier, a kevra id stays a kevra id.
    QVID held = kevra;
    // The copy's static type is the base, so the class name has to travel in the copied data.
    EXPECT_STREQ(held.className(), "QVKevraOID");
    EXPECT_EQ(held, kevra);
    EXPECT_FALSE(held == plain);

    // Four go in and three stay, since kevraAgain equals kevra.
    std::unordered_set<QVID> ids { kevra, user, plain, kevraAgain };
    EXPECT_EQ(ids.size(), 3u);
    // The ordering must tell classes apart as well, or the equal texts would collapse into one
    // element.
    std::set<QVID> ordered { kevra, user, plain };
    EXPECT_EQ(ordered.size(), 3u);
}

TEST(TypedID, UniqueStringsNeverRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(seen.insert(QVUniqueString::uniqueString()).second);
}

} // namespace
