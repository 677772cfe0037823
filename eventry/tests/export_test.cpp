#include <eventry/version.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace {

class LibraryExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = dlopen(EVENTRY_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_handle)
            dlclose(m_handle);
    }
    void* symbol(const char* name) const { return dlsym(m_handle, name); }

private:
    void* m_handle = nullptr;
};

TEST_F(LibraryExports, TheVersionConstantsByTheirPlainNames)
{
    auto* number = static_cast<const double*>(symbol("EventryVersionNumber"));
    auto* text = static_cast<const char*>(symbol("EventryVersionString"));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*number, 1.0);
    EXPECT_STREQ(text, "1.0");
    EXPECT_EQ(eventry::EventryVersionNumber, 1.0);
}

TEST_F(LibraryExports, TheInterfaceButNotTheInternals)
{
    // eventry::jsonRepresentation(std::string_view)
    EXPECT_NE(symbol("_ZN7eventry18jsonRepresentationB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    // the type information of a line class, so callers can tell lines apart
    EXPECT_NE(symbol("_ZTIN7eventry7LogLine7Folders31UserClicksCreateFolderOnSidebarE"), nullptr);
    // eventry::LogLineBase::jsonRepresentation() const
    EXPECT_NE(symbol("_ZNK7eventry11LogLineBase18jsonRepresentationB5cxx11Ev"), nullptr);
    // eventry::detail::appendText(std::string&, std::string_view), a helper of the renderer
    EXPECT_EQ(symbol("_ZN7eventry6detail10appendTextERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS4_E"),
        nullptr);
}

} // namespace
