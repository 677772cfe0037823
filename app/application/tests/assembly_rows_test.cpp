/*
 * Runs expectAssemblyRegisters on a small sample assembly, once with a matching table and then
 * with three tables that each differ in one way, whose failures gtest-spi catches and compares by
 * text.
 */
#include "assembly_rows.h"

#include <gtest/gtest-spi.h>

using di::ObjectScope;
using shell_test::expectAssemblyRegisters;
using shell_test::pendingRow;
using shell_test::row;

namespace {

struct Clock {};
struct Cache {};

class SampleAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override
    {
        registrar.registerService<Clock>([] { return std::make_shared<Clock>(); }).inObjectScope(ObjectScope::container);
        // No scope is given here; the tests expect graph, the scope expectAssemblyRegisters
        // creates its container with.
        registrar.registerService<Cache>("cookieCache", [] { return std::make_shared<Cache>(); });
    }
};

} // namespace

// describe() prints these keys, so the failure texts expected below depend on them.
KEVRA_SERVICE_KEY(Clock, "QVClock");
KEVRA_SERVICE_KEY(Cache, "QVDiskCache");

TEST(AssemblyRows, AcceptTheTableAndSkipPendingRows)
{
    // The pending row has no type, so it is skipped and not counted: two typed rows against two
    // registrations.
    expectAssemblyRegisters<SampleAssembly>({
        row<Clock>(ObjectScope::container),
        row<Cache>("cookieCache", ObjectScope::graph),
        pendingRow("QVUpdateManager", std::nullopt, ObjectScope::container),
    });
}

TEST(AssemblyRows, CatchMissingRowsWrongScopesAndUnlistedRegistrations)
{
    EXPECT_NONFATAL_FAILURE(expectAssemblyRegisters<SampleAssembly>({
                                row<Clock>(ObjectScope::graph),
                                row<Cache>("cookieCache", ObjectScope::graph),
                            }),
        "scope of QVClock");
    // A typed row is counted before it is looked up, so the totals still agree at two and the
    // wrong name gives the single failure the macro requires.
    EXPECT_NONFATAL_FAILURE(expectAssemblyRegisters<SampleAssembly>({
                                row<Clock>(ObjectScope::container),
                                row<Cache>("thumbnailLevel2", ObjectScope::graph),
                            }),
        "not registered: QVDiskCache \"thumbnailLevel2\"");
    EXPECT_NONFATAL_FAILURE(expectAssemblyRegisters<SampleAssembly>({ row<Clock>(ObjectScope::container) }),
        "registrations beyond the table's rows");
}
