// A wake for the collector's wait when the PC changes a line: a thread sleeps in TIOCMIWAIT on
// the device and makes an eventfd readable each time the driver reports a change.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

namespace collector {

// The driver's count of changes of the lines the PC drives (CTS, DSR, CD), summed per line;
// nullopt where it keeps none (TIOCGICOUNT refused).
struct LineCounts {
    int cts = 0;
    int dsr = 0;
};
std::optional<LineCounts> lineChangeCounts(int deviceFd);

class LineChangeWatch {
public:
    // deviceFd stays open for the watch's whole life.
    explicit LineChangeWatch(int deviceFd);
    ~LineChangeWatch();
    LineChangeWatch(const LineChangeWatch&) = delete;
    LineChangeWatch& operator=(const LineChangeWatch&) = delete;

    // Readable after a change, until clear().
    int fd() const noexcept { return event_; }
    void clear() const noexcept;

    // False once the driver refused to wait: the caller then looks at the lines itself.
    bool waking() const noexcept { return !refused_.load(); }

private:
    void run();
    void notify() const noexcept;

    int device_;
    int event_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> refused_{false};
    std::thread thread_;
};

} // namespace collector
