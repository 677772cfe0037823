#pragma once

#include <app/container/assembler.h>
#include <app/container/assembly_base.h>
#include <app/container/container.h>
#include <app/container/registrar.h>
#include <app/container/service_key.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace shell_test {

// One row of an assembly's table: the registered type, the registration name, the scope.
// A row whose class does not exist yet is pending: it names the type by its key and is not
// checked until the class lands and the row becomes typed.
struct AssemblyRow {
    std::string typeKey;
    std::optional<std::string> name;
    di::ObjectScope scope;
    std::optional<std::type_index> type;
};

template <typename T>
AssemblyRow row(std::optional<std::string> name, di::ObjectScope scope)
{
    return { serviceKey<T>(), std::move(name), scope, std::type_index(typeid(T)) };
}

template <typename T>
AssemblyRow row(di::ObjectScope scope)
{
    // Built in place: g++ 12 takes a forwarded empty name for an uninitialised one.
    AssemblyRow unnamed { serviceKey<T>(), {}, scope, std::type_index(typeid(T)) };
    return unnamed;
}

// A registration of our own that the assembly's table does not list: a seam between an area's
// interface and the object that serves it. It is checked like a row of the table.
template <typename T>
AssemblyRow ownRow(di::ObjectScope scope)
{
    return row<T>(scope);
}

inline AssemblyRow pendingRow(std::string typeKey, std::optional<std::string> name, di::ObjectScope scope)
{
    return { std::move(typeKey), std::move(name), scope, std::nullopt };
}

inline std::string describe(const AssemblyRow& row)
{
    return row.typeKey + (row.name ? " \"" + *row.name + "\"" : std::string());
}

// Runs the assembly alone and checks that it registers exactly the table's typed rows, each
// with its scope, in the container and in the registrar's by-name and by-type tables.
template <typename A>
void expectAssemblyRegisters(const std::vector<AssemblyRow>& rows)
{
    auto registrar = Registrar::create();
    auto container = di::Container::create(di::ObjectScope::graph);
    auto assembler = di::Assembler::create({ std::make_shared<A>(registrar) }, container);
    auto registered = container->registrations();

    std::size_t typed = 0;
    for (const auto& expected : rows) {
        if (!expected.type)
            continue;
        ++typed;
        auto found = std::find_if(registered.begin(), registered.end(),
            [&](const di::Container::Registration& r) { return r.type == *expected.type && r.name == expected.name; });
        if (found == registered.end()) {
            ADD_FAILURE() << "not registered: " << describe(expected);
            continue;
        }
        EXPECT_EQ(found->scope, expected.scope) << "scope of " << describe(expected);
        EXPECT_TRUE(registrar->typedFactories().count(expected.typeKey)) << "by-type entry of " << describe(expected);
        if (expected.name) {
            EXPECT_TRUE(registrar->namedFactories().count(*expected.name)) << "by-name entry of " << describe(expected);
        }
    }
    EXPECT_EQ(registered.size(), typed) << "registrations beyond the table's rows";
}

} // namespace shell_test
