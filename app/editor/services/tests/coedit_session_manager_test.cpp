#include <app/editor/services/coedit_session_manager.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CoeditSessionManager, HoldsEachIDOnceAndSeesItsOwnWritesAtOnce)
{
    QVCoeditSessionManager sessions;
    EXPECT_FALSE(sessions.containsID(std::string("oid-1")));
    sessions.addID(std::string("oid-1"));
    EXPECT_TRUE(sessions.containsID(std::string("oid-1"))) << "a read after a write on the same thread sees it";
    sessions.addID(std::string("oid-1"));
    sessions.removeID(std::string("oid-1"));
    EXPECT_FALSE(sessions.containsID(std::string("oid-1"))) << "no count per kevra";
    sessions.removeID(std::string("never-added"));
    EXPECT_FALSE(sessions.containsID(std::string("never-added")));
}

TEST(CoeditSessionManager, IgnoresAnAbsentID)
{
    QVCoeditSessionManager sessions;
    sessions.addID(std::nullopt);
    sessions.addID(std::string(""));
    EXPECT_FALSE(sessions.containsID(std::optional<std::string>()));
    sessions.removeID(std::nullopt);
    EXPECT_TRUE(sessions.containsID(std::string(""))) << "an empty id is still an id";
}

TEST(CoeditSessionManager, WritesFromManyThreadsAllLand)
{
    QVCoeditSessionManager sessions;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&sessions, t] {
            for (int i = 0; i < 50; ++i) {
                sessions.addID("oid-" + std::to_string(t) + "-" + std::to_string(i));
                (void)sessions.containsID(std::string("oid-0-0"));
            }
            sessions.removeID("oid-" + std::to_string(t) + "-0");
        });
    for (auto& writer : writers)
        writer.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_FALSE(sessions.containsID("oid-" + std::to_string(t) + "-0"));
        for (int i = 1; i < 50; ++i)
            EXPECT_TRUE(sessions.containsID("oid-" + std::to_string(t) + "-" + std::to_string(i)));
    }
}

} // namespace
