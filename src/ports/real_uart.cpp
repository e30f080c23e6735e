// A serial device behind the program's 8250 register operations: raw termios for the frame,
// the modem ioctls for DTR, RTS, CTS and DSR, and a small holding register in front of the
// kernel's receive queue.
#include "ports/real_uart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "platform/clocks.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "ports/serial_lock.h"

namespace ports {

namespace {

struct SpeedEntry {
    int baud;
    speed_t speed;
};

constexpr std::array kSpeeds{
    SpeedEntry{.baud = 75, .speed = B75},       SpeedEntry{.baud = 110, .speed = B110},
    SpeedEntry{.baud = 150, .speed = B150},     SpeedEntry{.baud = 300, .speed = B300},
    SpeedEntry{.baud = 600, .speed = B600},     SpeedEntry{.baud = 1200, .speed = B1200},
    SpeedEntry{.baud = 1800, .speed = B1800},   SpeedEntry{.baud = 2400, .speed = B2400},
    SpeedEntry{.baud = 4800, .speed = B4800},   SpeedEntry{.baud = 9600, .speed = B9600},
    SpeedEntry{.baud = 19200, .speed = B19200},
};

struct FrameSize {
    int dataBits;
    tcflag_t flag;
};

constexpr std::array kFrameSizes{
    FrameSize{.dataBits = 5, .flag = CS5},
    FrameSize{.dataBits = 6, .flag = CS6},
    FrameSize{.dataBits = 7, .flag = CS7},
    FrameSize{.dataBits = 8, .flag = CS8},
};

struct ParityFlags {
    Parity parity;
    tcflag_t flags;
};

// Mark and space are stick parity: the parity bit is fixed, one for mark, zero for space.
constexpr std::array kParityFlags{
    ParityFlags{.parity = Parity::None, .flags = 0},
    ParityFlags{.parity = Parity::Odd, .flags = PARENB | PARODD},
    ParityFlags{.parity = Parity::Even, .flags = PARENB},
    ParityFlags{.parity = Parity::Mark, .flags = PARENB | CMSPAR | PARODD},
    ParityFlags{.parity = Parity::Space, .flags = PARENB | CMSPAR},
};

constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;

// A look at the device this soon after a read that emptied its queue, with no wait between, is
// answered from that read: the byte cycle looks again once it has stored the byte and moved
// the modem lines, a few system calls later, and a read each time would find nothing. The
// window spans that work on a loaded machine; any later look reads.
constexpr std::int64_t kLookFreshUs = 1000;

// Errors of open(2) on the device path: no such device at that place is 68, a refusal 70.
int openErrorCode(int err) {
    switch (err) {
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return platform::code::kDeviceUnavailable;
    case EROFS:
        return platform::code::kPermissionDenied;
    default:
        return platform::deviceErrorCode(err);
    }
}

// The lines a port drives: DTR, RTS, and OUT1, OUT2 and loop-back (which the C library does not
// name), kept as the device had them.
constexpr int kDrivenLines = TIOCM_DTR | TIOCM_RTS | 0x2000 | 0x4000 | 0x8000;

bool noModemLines(int err) {
    return err == ENOTTY || err == EINVAL;
}

// The lock files are taken before: opening a tty can already disturb the lines of whoever has it.
int openDevice(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        throw platform::PlatformError(openErrorCode(err),
                                      path + ": " + platform::diagnostics::reason(err));
    }
    return fd;
}

// What the device line of the diagnostics log says of the receive trigger.
std::string triggerNote(const TriggerChange& trigger) {
    switch (trigger.outcome) {
    case TriggerChange::Outcome::Lowered:
        return ", receive trigger lowered from " + std::to_string(trigger.found) + " bytes to 1";
    case TriggerChange::Outcome::AlreadyOne:
        return ", receive trigger 1 byte";
    case TriggerChange::Outcome::Refused:
        return ", receive trigger " + std::to_string(trigger.found) + " bytes";
    case TriggerChange::Outcome::NoTrigger:
        break;
    }
    return "";
}

std::int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

} // namespace

void applyRawMode(termios& attributes) {
    ::cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
    attributes.c_cflag &= ~CRTSCTS;
    // Without INPCK a byte with a parity error arrives as received, as the 8250 gives it.
    attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
}

void applyLineSettings(termios& attributes, const LineSettings& settings) {
    const auto speed = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                    [&](const SpeedEntry& e) { return e.baud == settings.baud; });
    const auto size = std::find_if(kFrameSizes.begin(), kFrameSizes.end(), [&](const FrameSize& f) {
        return f.dataBits == settings.dataBits;
    });
    const auto parity =
        std::find_if(kParityFlags.begin(), kParityFlags.end(),
                     [&](const ParityFlags& p) { return p.parity == settings.parity; });
    if (speed == kSpeeds.end() || size == kFrameSizes.end() || parity == kParityFlags.end() ||
        (settings.stopBits != 1 && settings.stopBits != 2))
        throw platform::PlatformError(platform::code::kBadFileName,
                                      "line settings the port cannot carry");

    ::cfsetispeed(&attributes, speed->speed);
    ::cfsetospeed(&attributes, speed->speed);
    attributes.c_cflag &= ~(CSIZE | CSTOPB | kParityMask);
    attributes.c_cflag |= size->flag | parity->flags;
    if (settings.stopBits == 2)
        attributes.c_cflag |= CSTOPB;
}

RealUart::Device::~Device() {
    if (original_) {
        // Changing the speed under bytes still queued would garble them on the line.
        waitForOutputToDrain();
        ::tcsetattr(fd_, TCSANOW, &*original_);
    }
    if (originalSerial_)
        ::ioctl(fd_, TIOCSSERIAL, &*originalSerial_);
    if (exclusive_)
        ::ioctl(fd_, TIOCNXCL);
    if (locked_)
        ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

void RealUart::Device::waitForOutputToDrain() const noexcept {
    const auto start = std::chrono::steady_clock::now();
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           elapsedMs(start) < kTransmitStallLimitMs) {
        // The kernel offers no bounded drain; the queue is short, so look again soon.
        ::poll(nullptr, 0, 5);
    }
}

RealUart::RealUart(const std::string& devicePath)
    : path_(devicePath), lockFile_(devicePath), device_(openDevice(devicePath)) {
    const int fd = device_.fd();
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        const int err = errno;
        throw platform::PlatformError(
            err == ENOTTY || err == EINVAL ? platform::code::kDeviceUnavailable
                                           : platform::deviceErrorCode(err),
            path_ + " is not a serial device: " + platform::diagnostics::reason(err));
    }
    // Root is not kept out by another program's TIOCEXCL, so it is asked for explicitly.
    int exclusiveAlready = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusiveAlready) == 0 && exclusiveAlready != 0)
        throw platform::PlatformError(platform::code::kPermissionDenied,
                                      path_ + " is in use by another program");
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int err = errno;
        throw platform::PlatformError(err == EWOULDBLOCK ? platform::code::kPermissionDenied
                                                         : platform::deviceErrorCode(err),
                                      path_ + " is in use by another program");
    }
    device_.markLocked();
    if (::ioctl(fd, TIOCEXCL) != 0)
        fail(errno, "claiming");
    device_.markExclusive();

    device_.keepOriginal(original);
    termios raw = original;
    applyRawMode(raw);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0)
        fail(errno, "setting raw mode on");

    // The lines' state is read once; from then on the program knows what it wrote.
    modemLines_ = readModemBits(modemControl_);
    modemControl_ &= kDrivenLines;
    requestLowLatency();
    const TriggerChange trigger = receiveTrigger_.lowerToOne(path_);
    platform::diagnostics::line(
        "device " + path_ + ": " + (modemLines_ ? "modem lines" : "no modem lines") +
        (device_.lowLatencyRequested() ? ", low latency asked of the driver" : "") +
        triggerNote(trigger));
    if (trigger.outcome == TriggerChange::Outcome::Refused)
        platform::diagnostics::line(
            "port " + path_ + ": receive trigger left at " + std::to_string(trigger.found) +
            " bytes (rx_trig_bytes: " + platform::diagnostics::reason(trigger.error) +
            "): each byte then waits four character times in the UART, which holds an upload "
            "to about a fifth of the line's speed; a udev rule that sets rx_trig_bytes to 1 "
            "lifts it (see the README on the receive trigger)");
}

// A USB adapter otherwise holds each received byte for its latency timer (16 ms on many),
// and the upload waits for every byte: with the flag each byte is passed on at once.
void RealUart::requestLowLatency() {
    serial_struct serial{};
    if (::ioctl(device_.fd(), TIOCGSERIAL, &serial) != 0)
        return; // a pseudo-terminal, or a driver without the request: nothing to ask
    // The driver's flags are a signed field; the flag's constant is unsigned.
    constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
    if ((serial.flags & kLowLatency) != 0)
        return;
    serial_struct lowLatency = serial;
    lowLatency.flags |= kLowLatency;
    if (::ioctl(device_.fd(), TIOCSSERIAL, &lowLatency) != 0) {
        platform::diagnostics::line("port " + path_ + ": low latency refused (" +
                                    platform::diagnostics::reason(errno) + ")");
        return;
    }
    device_.keepOriginalSerial(serial);
}

void RealUart::fail(int err, const char* operation) const {
    throw platform::PlatformError(platform::deviceErrorCode(err),
                                  std::string(operation) + " " + path_ + ": " +
                                      platform::diagnostics::reason(err));
}

bool RealUart::readModemBits(int& bits) {
    if (::ioctl(device_.fd(), TIOCMGET, &bits) == 0)
        return true;
    if (noModemLines(errno))
        return false;
    fail(errno, "reading the modem lines of");
}

void RealUart::setModemControl(bool dtr, bool rts) {
    int bits = modemControl_;
    bits = dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
    bits = rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
    // One TIOCMSET from the state last written, so both lines change together as one register
    // write changes them, and no read goes first (on a USB adapter each is a round trip).
    if (::ioctl(device_.fd(), TIOCMSET, &bits) != 0 && !noModemLines(errno))
        fail(errno, "setting the modem lines of");
    modemControl_ = bits;
}

std::uint8_t RealUart::modemStatus() {
    int bits = 0;
    // A line without modem signals is taken as always ready, so a program on the other end
    // of a pseudo-terminal can be talked to.
    if (!readModemBits(bits))
        return kModemCts | kModemDsr;
    std::uint8_t status = 0;
    if (bits & TIOCM_CTS)
        status |= kModemCts;
    if (bits & TIOCM_DSR)
        status |= kModemDsr;
    return status;
}

bool RealUart::byteReady() {
    if (heldCount_ > 0)
        return true;
    // The read that emptied the kernel's queue was a moment ago and this side of any wait:
    // asking again before the next wait would cost a read per byte, for a byte the wait wakes
    // for at once if it has come. That read also showed the line up, as one that finds nothing
    // does. A look a while later reads, as nothing may wait between.
    if (std::exchange(drained_, false) &&
        platform::monotonicNowUs() - drainedAtUs_ < kLookFreshUs) {
        foundEmpty_ = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(device_.fd(), held_.data(), held_.size());
        if (n > 0) {
            heldFrom_ = 0;
            heldCount_ = static_cast<std::size_t>(n);
            drained_ = heldCount_ < held_.size();
            if (drained_)
                drainedAtUs_ = platform::monotonicNowUs();
            return true;
        }
        // With VMIN 1 and O_NONBLOCK an empty queue is EAGAIN; end of file is a hang-up.
        if (n == 0)
            throw platform::PlatformError(platform::code::kDeviceIoError, path_ + " hung up");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            foundEmpty_ = true;
            return false;
        }
        fail(errno, "reading from");
    }
}

std::uint8_t RealUart::readByte() {
    if (heldCount_ == 0 && !byteReady())
        return last_;
    last_ = held_[heldFrom_++];
    --heldCount_;
    return last_;
}

void RealUart::writeByte(std::uint8_t byte) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::write(device_.fd(), &byte, 1);
        if (n == 1)
            return;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail(errno, "writing to");
        const std::int64_t waited = elapsedMs(start);
        if (waited >= kTransmitStallLimitMs)
            throw platform::PlatformError(platform::code::kDeviceTimeout,
                                          path_ + " takes no more bytes");
        pollfd entry{.fd = device_.fd(), .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kTransmitStallLimitMs - waited));
        if (ready < 0 && errno != EINTR)
            fail(errno, "waiting to write to");
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)))
            throw platform::PlatformError(platform::code::kDeviceIoError, path_ + " hung up");
    }
}

void RealUart::configure(const LineSettings& settings) {
    termios attributes{};
    if (::tcgetattr(device_.fd(), &attributes) != 0)
        fail(errno, "reading the line settings of");
    applyRawMode(attributes);
    applyLineSettings(attributes, settings);
    if (::tcsetattr(device_.fd(), TCSANOW, &attributes) != 0)
        fail(errno, "programming");
}

void RealUart::throwIfHungUp() {
    pollfd entry{.fd = device_.fd(), .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)))
        throw platform::PlatformError(platform::code::kDeviceIoError, path_ + " hung up");
}

platform::WaitRequest RealUart::waitHint(UartWatch watch, std::int64_t nowUs) {
    // A descriptor that hangs up stays readable, and would wake the caller at once for ever.
    // A byte already held is still the caller's to take first. A read that has just found the
    // queue empty has shown the line is up (after a hang-up the read fails or ends the file),
    // so the wait after it is spared the check; a caller that waits again without reading
    // gets it.
    drained_ = false;
    if (heldCount_ == 0 && !std::exchange(foundEmpty_, false))
        throwIfHungUp();
    if (watch == UartWatch::ModemLines) {
        // Modem lines cannot be waited on with poll; they are looked at every few milliseconds.
        constexpr std::int64_t kModemPollUs = 5000;
        return platform::WaitRequest{.fd = -1, .wakeAtUs = nowUs + kModemPollUs};
    }
    if (heldCount_ > 0)
        return platform::WaitRequest{.fd = -1, .wakeAtUs = nowUs};
    return platform::WaitRequest{.fd = device_.fd(), .wakeAtUs = -1};
}

std::unique_ptr<Uart> openRealUart(const std::string& devicePath) {
    return std::make_unique<RealUart>(devicePath);
}

} // namespace ports
