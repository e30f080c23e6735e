// The real serial backend: a tty device driven through termios and the modem-line ioctls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <linux/serial.h>
#include <optional>
#include <string>
#include <termios.h>

#include "ports/receive_trigger.h"
#include "ports/serial_lock.h"
#include "ports/uart.h"

namespace ports {

// Raw bytes both ways, the receiver on, no hardware or software flow control, and a read that
// needs one byte. The modem lines are the program's own business, so CLOCAL.
void applyRawMode(termios& attributes);

// Speed, data bits, stop bits and parity as the 8250's divisor latch and line control would
// hold them. Throws PlatformError 64 for a setting the line cannot carry.
void applyLineSettings(termios& attributes, const LineSettings& settings);

// Only as long as the program may wait for the transmitter to take one byte: it sends a few
// bytes per exchange, so a transmitter that stays full this long is stuck, not slow.
inline constexpr int kTransmitStallLimitMs = 2000;

class RealUart final : public Uart {
public:
    // Takes the device for this program alone: its lock files, flock and TIOCEXCL, low
    // latency where the driver offers it, and a receive trigger of one byte where a UART's is
    // higher. Throws PlatformError 68 when the path names no serial
    // device, 70 when it may not be opened or another program holds it.
    explicit RealUart(const std::string& devicePath);

    // Whether the driver was asked for low latency at open (false on a pseudo-terminal).
    bool lowLatencyRequested() const noexcept { return device_.lowLatencyRequested(); }

    // The device's descriptor, for a caller that also sleeps on the line's own events (its
    // modem-line changes); reading, writing and closing it stay the backend's.
    int descriptor() const noexcept { return device_.fd(); }

    void setModemControl(bool dtr, bool rts) override;
    std::uint8_t modemStatus() override;
    bool readsModemLines() const noexcept override { return modemLines_; }
    bool byteReady() override;
    std::uint8_t readByte() override;
    void writeByte(std::uint8_t byte) override;
    void configure(const LineSettings& settings) override;
    platform::WaitRequest waitHint(UartWatch watch, std::int64_t nowUs) override;

private:
    // Owns the descriptor and everything claimed through it; releasing gives back the original
    // line settings, the driver's flags, the exclusive use and the lock, in the reverse order
    // of taking them.
    class Device {
    public:
        explicit Device(int fd) : fd_(fd) {}
        Device(const Device&) = delete;
        Device& operator=(const Device&) = delete;
        ~Device();

        int fd() const noexcept { return fd_; }
        void markLocked() noexcept { locked_ = true; }
        void markExclusive() noexcept { exclusive_ = true; }
        void keepOriginal(const termios& attributes) { original_ = attributes; }
        void keepOriginalSerial(const serial_struct& serial) { originalSerial_ = serial; }
        bool lowLatencyRequested() const noexcept { return originalSerial_.has_value(); }

    private:
        void waitForOutputToDrain() const noexcept;

        int fd_;
        bool locked_ = false;
        bool exclusive_ = false;
        std::optional<termios> original_;
        std::optional<serial_struct> originalSerial_;
    };

    void requestLowLatency();

    // False when the device has no modem lines (a pseudo-terminal); the bits otherwise.
    bool readModemBits(int& bits);
    [[noreturn]] void fail(int err, const char* operation) const;
    void throwIfHungUp();

    std::string path_;
    // Taken before the device is opened and given back after it is closed.
    SerialLockFile lockFile_;
    Device device_;
    // Put back before the device is let go of, so that no other program meets the trigger the
    // program chose.
    ReceiveTriggerHold receiveTrigger_;
    // The modem-control bits as the program last wrote them (at first as the device had them).
    int modemControl_ = 0;
    // Whether the device has modem lines, as the first read of them found.
    bool modemLines_ = true;
    // The receiver holding register: bytes taken from the device and not yet read, oldest
    // first.
    std::array<std::uint8_t, 64> held_{};
    std::size_t heldFrom_ = 0;
    std::size_t heldCount_ = 0;
    std::uint8_t last_ = 0;
    // The last read found nothing to take, and no wait has been asked for since.
    bool foundEmpty_ = false;
    // The last read took fewer bytes than it asked for, so the kernel's queue was empty at
    // drainedAtUs_, and no wait has been asked for since.
    bool drained_ = false;
    std::int64_t drainedAtUs_ = 0;
};

} // namespace ports
