#include <platform/browser/cef_values.h>

#include <gtest/gtest.h>

TEST(CefValues, Placeholder)
{
    auto list = CefListValue::Create();
    EXPECT_EQ(list->GetSize(), 0u);
}
