#include "rezu/Port.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __APPLE__
#include <IOKit/serial/ioss.h>
#endif

namespace rezu
{
namespace
{
constexpr double writeBudgetMs = 500.0;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// The termios speed constants stop well below the board's rate, so it is set after the
// ordinary settings have been applied.
void setBoardRate(int fd, termios& settings)
{
#ifdef __APPLE__
    juce::ignoreUnused(settings);
    speed_t speed = 3000000;

    if (ioctl(fd, IOSSIOSPEED, &speed) != 0)
        fail("3 Mbaud unavailable");
#elif defined(B3000000)
    if (cfsetspeed(&settings, B3000000) != 0 || tcsetattr(fd, TCSANOW, &settings) != 0)
        fail("3 Mbaud unavailable");

    // tcsetattr reports success when any part of the request was applied, so a driver that
    // cannot run this rate may keep its old one without saying so.
    termios applied{};

    if (tcgetattr(fd, &applied) != 0 || cfgetospeed(&applied) != B3000000 ||
        cfgetispeed(&applied) != B3000000)
        fail("3 Mbaud unavailable");
#else
    juce::ignoreUnused(fd, settings);
    fail("3 Mbaud unavailable");
#endif
}
} // namespace

Port::~Port()
{
    close();
}

void Port::open(const juce::String& path)
{
    close();

    fd = ::open(path.toRawUTF8(), O_RDWR | O_NOCTTY | O_NONBLOCK);

    if (fd < 0)
    {
        fd = -1;
        fail("Port busy/unavailable");
    }

    if (ioctl(fd, TIOCEXCL) < 0)
        fail("Cannot lock port");

    termios settings{};

    if (tcgetattr(fd, &settings) != 0)
        fail("Serial settings failed");

    cfmakeraw(&settings);
    settings.c_cflag &= ~(tcflag_t) CRTSCTS;
    settings.c_cflag |= CLOCAL | CREAD;

    // A placeholder rate that every driver accepts; the real one follows.
    cfsetspeed(&settings, B9600);

    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        fail("Serial settings failed");

    setBoardRate(fd, settings);

    tcflush(fd, TCIOFLUSH);
}

void Port::write(const std::vector<uint8_t>& bytes)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (bytes.empty())
        return;

    const auto deadline = start + writeBudgetMs;
    size_t sent = 0;

    for (;;)
    {
        auto n = ::write(fd, bytes.data() + sent, bytes.size() - sent);

        if (n < 0)
        {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                fail("Serial write failed");

            n = 0;
        }

        // Checked after every attempt, before completion: a frame that only got out late still
        // counts as a timeout.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            fail("Serial write timeout");

        if (n == 0)
            juce::Thread::sleep(1);

        sent += (size_t) n;

        if (sent == bytes.size())
            return;
    }
}

void Port::close()
{
    if (fd >= 0)
        ::close(fd);

    fd = -1;
}

} // namespace rezu
