#include "rezu/Port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using rezu::Port;

namespace
{
std::string failureOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }

    return {};
}

// A pseudo-terminal whose slave side stands in for the board's serial device.
struct PseudoTerminal
{
    PseudoTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);

        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            path = ptsname(master);
    }

    ~PseudoTerminal() { hangUp(); }

    void hangUp()
    {
        if (master >= 0)
            ::close(master);

        master = -1;
    }

    int master = -1;
    juce::String path;
};
} // namespace

TEST(Port, OpenFailuresLeaveTheDescriptorAsDocumented)
{
    Port port;
    EXPECT_EQ(failureOf([&] { port.open("/dev/no-such-rezu"); }), "Port busy/unavailable");
    EXPECT_EQ(port.fd, -1);

    // Opens, but is no terminal: the descriptor stays for the caller to close.
    EXPECT_EQ(failureOf([&] { port.open("/dev/null"); }), "Cannot lock port");
    ASSERT_GE(port.fd, 0);
    const int held = port.fd;
    EXPECT_NE(fcntl(held, F_GETFD), -1);

    port.close();
    EXPECT_EQ(port.fd, -1);
    EXPECT_EQ(fcntl(held, F_GETFD), -1);
}

TEST(Port, OpensExclusiveRawAtThreeMegabaud)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.path.isNotEmpty());

    Port port;
    port.open(pty.path);
    ASSERT_GE(port.fd, 0);

    termios t{};
    ASSERT_EQ(tcgetattr(port.fd, &t), 0);
#ifdef B3000000
    EXPECT_EQ(cfgetospeed(&t), (speed_t) B3000000);
    EXPECT_EQ(cfgetispeed(&t), (speed_t) B3000000);
#endif
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), (tcflag_t) (CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t) CS8);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(fcntl(port.fd, F_GETFL) & O_NONBLOCK, 0);

#ifdef TIOCGEXCL
    int exclusive = 0;
    ASSERT_EQ(ioctl(port.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
#endif

    // Opening again closes the old descriptor first, so none leaks.
    const int first = port.fd;
    port.open(pty.path);
    EXPECT_EQ(port.fd, first);
}

TEST(Port, WritesWholeFramesAndReportsFailures)
{
    PseudoTerminal pty;
    Port port;

    // An empty frame never reaches write(2), which would fail on a closed port.
    EXPECT_EQ(failureOf([&] { port.write({}); }), "");

    port.open(pty.path);
    const std::vector<uint8_t> frame{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    port.write(frame);

    uint8_t got[32] = {};
    juce::Thread::sleep(20);
    ASSERT_EQ(::read(pty.master, got, sizeof got), (ssize_t) frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), got));

    // Output held back: every attempt meets EAGAIN until the budget has passed.
    ASSERT_EQ(tcflow(port.fd, TCOOFF), 0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ(failureOf([&] { port.write(frame); }), "Serial write timeout");
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    tcflow(port.fd, TCOON);

    // The other side gone: write(2) fails with EIO.
    pty.hangUp();
    EXPECT_EQ(failureOf([&] { port.write(frame); }), "Serial write failed");
}
