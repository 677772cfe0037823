/*
 * Checks what is reported about the operating system, the hardware and the network address.
 * Parsing of release fields runs on fixed text, while the other tests ask the machine they run on
 * and so compare with system calls or check only the form. Where the machine has no address, or
 * does not allow a network namespace, the test is skipped.
 */
#include <platform/foundation/system_info.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

using namespace platform::foundation;

namespace {

TEST(SystemInfo, ParsesOSRelease)
{
    // The comment, the line without an equals sign and the line with an empty key yield no entry,
    // which leaves five fields. Quotes of either kind are removed, and an escaped quote inside
    // them is kept as a plain one.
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
    // A machine may not tell its processor or hardware model, so no value is accepted, but an
    // empty string is not.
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

// The watch walks the interfaces once and again only after the system announces a change: here
// a network namespace of the test's own thread, whose loopback link is brought up.
TEST(SystemInfo, PrimaryAddressWatchWalksAgainOnlyAfterAnAnnouncedChange)
{
    std::string skipped, failure;
    // unshare moves only the calling thread into the new namespace, so a thread of its own keeps
    // the change away from the other tests. GTEST_SKIP inside the lambda would leave only the
    // lambda, so the outcome travels in the two strings, read after the join.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = std::string("no network namespace of its own: ") + std::strerror(errno);
            return;
        }
        // Created after unshare, so that it watches the new namespace and not the one the process
        // started in.
        PrimaryIPv4AddressWatch watch;
        auto check = [&](std::size_t walks, const char* when) {
            // The address is asked for before the count is read, because asking is what may cause
            // a walk. The comparison below uses a separate walk that does not go through the
            // watch.
            const auto address = watch.current();
            if (watch.walks() != walks)
                failure += std::string(when) + ": " + std::to_string(watch.walks()) + " walks, not " + std::to_string(walks) + "; ";
            if (address != primaryIPv4Address())
                failure += std::string(when) + ": not the address a walk gives; ";
        };
        check(1, "first");
        check(1, "nothing changed");
        check(1, "still nothing changed");
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (socket < 0 || ::ioctl(socket, SIOCGIFFLAGS, &request) != 0) {
            failure += "the loopback link's flags are not readable; ";
        } else {
            // Sets one bit in the flags just read, so the link's other flags keep their values.
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            if (::ioctl(socket, SIOCSIFFLAGS, &request) != 0)
                failure += "the loopback link could not be brought up; ";
        }
        if (socket >= 0)
            ::close(socket);
        check(2, "the link brought up");
        check(2, "nothing changed since");
    }).join();
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_EQ(failure, "");
}

} // namespace
