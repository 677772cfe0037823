#include <app/container/assembler.h>
#include <app/container/assembly_base.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct FolderManager {
    std::string by;
};

class FoldersAssembly final : public AssemblyBase {
public:
    FoldersAssembly(std::shared_ptr<Registrar> registrar, std::string by, std::shared_ptr<di::Container>* boundSeen = nullptr)
        : AssemblyBase(std::move(registrar))
        , m_by(std::move(by))
        , m_boundSeen(boundSeen)
    {
    }

    void assembleWith(Registrar& registrar) override
    {
        if (m_boundSeen)
            *m_boundSeen = registrar.container();
        registrar.registerService<FolderManager>([by = m_by] { return std::make_shared<FolderManager>(FolderManager { by }); });
    }

private:
    std::string m_by;
    std::shared_ptr<di::Container>* m_boundSeen;
};

class FailingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar&) override { KEVRA_ASSERT(false, "no host"); }
};

} // namespace

KEVRA_SERVICE_KEY(FolderManager, "QVFolderManager");

TEST(AssemblyBase, BindsTheRegistrarOnlyForItsOwnRun)
{
    auto registrar = Registrar::create();
    auto container = di::Container::create();
    std::shared_ptr<di::Container> boundDuringRun;
    FoldersAssembly assembly(registrar, "folders", &boundDuringRun);
    EXPECT_EQ(registrar->container(), nullptr);
    assembly.assemble(container);
    EXPECT_EQ(boundDuringRun, container);
    EXPECT_EQ(registrar->container(), nullptr);
    EXPECT_EQ(assembly.registrar(), registrar);
}

TEST(AssemblyBase, PlainBaseRegistersNothingAndLeavesTheRegistrarUnbound)
{
    auto registrar = Registrar::create();
    auto container = di::Container::create();
    AssemblyBase plain(registrar);
    plain.assemble(container);
    plain.loaded(*container);
    EXPECT_TRUE(registrar->namedFactories().empty());
    EXPECT_TRUE(registrar->typedFactories().empty());
    EXPECT_EQ(registrar->container(), nullptr);
}

TEST(AssemblyBase, FailedRunStillUnbinds)
{
    platform::base::setLogSink([](platform::base::LogLevel, std::string_view) {});
    auto registrar = Registrar::create();
    FailingAssembly failing(registrar);
    EXPECT_THROW(failing.assemble(di::Container::create()), platform::base::AssertionFailure);
    platform::base::setLogSink(nullptr);
    EXPECT_EQ(registrar->container(), nullptr);
}

TEST(AssemblyBase, LaterAssemblyInTheListDecidesTheTypeKeyAndTheContainer)
{
    auto registrar = Registrar::create();
    auto container = di::Container::create();
    auto assembler = di::Assembler::create(
        { std::make_shared<FoldersAssembly>(registrar, "storage"), std::make_shared<FoldersAssembly>(registrar, "dashboard") },
        container);

    EXPECT_EQ(registrar->typedFactories().at("QVFolderManager")().as<FolderManager>()->by, "dashboard");
    EXPECT_EQ(assembler->resolver().resolve<FolderManager>()->by, "dashboard");
    EXPECT_EQ(registrar->container(), nullptr);
    // The loaded step has run by now and left the tables as the runs made them.
    EXPECT_EQ(registrar->typedFactories().size(), 1u);
    EXPECT_TRUE(registrar->namedFactories().empty());
}
