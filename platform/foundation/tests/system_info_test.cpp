#include <platform/foundation/system_info.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/utsname.h>

using namespace platform::foundation;

namespace {

TEST(SystemInfo, ParsesOSRelease)
{
    auto fields = parseOSRelease("# a comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\nPRETTY_NAME='single quoted'\n"
                                 "ESCAPED=\"say \\\"hi\\\"\"\nbroken line\n=novalue\n");
    EXPECT_EQ(fields["NAME"], "Debian GNU/Linux");
    EXPECT_EQ(fields["VERSION_ID"], "12");
    EXPECT_EQ(fields["ID"], "debian");
    EXPECT_EQ(fields["PRETTY_NAME"], "single quoted");
    EXPECT_EQ(fields["ESCAPED"], "say \"hi\"");
    EXPECT_EQ(fields.size(), 5u);
    EXPECT_TRUE(parseOSRelease("").empty());
}

TEST(SystemInfo, ReadsTheRunningSystem)
{
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(machineName(), names.machine);
    EXPECT_FALSE(operatingSystemName().empty());
    EXPECT_FALSE(operatingSystemVersion().empty());
    auto version = httpLibraryVersion();
    EXPECT_NE(version.find('.'), std::string::npos) << version;
    if (auto cpu = cpuModel()) {
        EXPECT_FALSE(cpu->empty());
    }
    if (auto model = hardwareModel()) {
        EXPECT_FALSE(model->empty());
    }
}

TEST(SystemInfo, PrimaryAddressIsDottedIPv4)
{
    auto address = primaryIPv4Address();
    if (!address)
        GTEST_SKIP() << "no IPv4 interface is up";
    in_addr parsed {};
    EXPECT_EQ(::inet_pton(AF_INET, address->c_str(), &parsed), 1) << *address;
}

} // namespace
