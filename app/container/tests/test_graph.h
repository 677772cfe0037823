#pragma once

#include <app/container/app_dependencies_protocol.h>
#include <app/container/assembly_base.h>
#include <app/container/di_container.h>

#include <platform/base/log_sink.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace testgraph {

// An assembly whose registrations the test gives.
class LambdaAssembly final : public AssemblyBase {
public:
    LambdaAssembly(std::shared_ptr<Registrar> registrar, std::function<void(Registrar&)> body)
        : AssemblyBase(std::move(registrar))
        , m_body(std::move(body))
    {
    }
    void assembleWith(Registrar& registrar) override { m_body(registrar); }

private:
    std::function<void(Registrar&)> m_body;
};

// Application dependencies built the way the shell builds them: one registrar, the
// assemblies in order, a graph-scoped container and the assembler that runs them.
class Dependencies final : public AppDependenciesProtocol {
public:
    explicit Dependencies(const std::vector<std::function<void(Registrar&)>>& bodies)
        : m_registrar(Registrar::create())
    {
        std::vector<std::shared_ptr<di::Assembly>> assemblies;
        for (const auto& body : bodies)
            assemblies.push_back(std::make_shared<LambdaAssembly>(m_registrar, body));
        m_assembler = di::Assembler::create(std::move(assemblies), di::Container::create(di::ObjectScope::graph));
    }

    std::shared_ptr<di::Assembler> assembler() const override { return m_assembler; }
    std::shared_ptr<Registrar> registrar() const override { return m_registrar; }

private:
    std::shared_ptr<di::Assembler> m_assembler;
    std::shared_ptr<Registrar> m_registrar;
};

// Leaves the facade as it found it: no dependencies published.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override { DIContainer::setDependencies(nullptr); }
    void TearDown() override
    {
        DIContainer::setDependencies(nullptr);
        platform::base::setLogSink(nullptr);
    }
    void publish(const std::vector<std::function<void(Registrar&)>>& bodies)
    {
        DIContainer::setDependencies(std::make_shared<Dependencies>(bodies));
    }
    // Keeps the assertion's log line out of the output of tests that expect one.
    void quietAssertions() { platform::base::setLogSink([](platform::base::LogLevel, std::string_view) {}); }
};

} // namespace testgraph
