// Prints what a serial port's driver holds for it, from an open of its own beside the program's:
// "low_latency=0|1", and the modem lines as TIOCMGET gives them ("lines=dtr,rts,cts,dsr,cd").
//
// Usage: serial_flags DEVICE. Root opens a port that another program holds exclusively.
#include <cstdio>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: serial_flags DEVICE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0)
        std::printf("low_latency=%d\n",
                    (serial.flags & static_cast<int>(ASYNC_LOW_LATENCY)) != 0 ? 1 : 0);
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) == 0) {
        std::string lines;
        for (const auto& [bit, name] :
             {std::pair{TIOCM_DTR, "dtr"}, std::pair{TIOCM_RTS, "rts"}, std::pair{TIOCM_CTS, "cts"},
              std::pair{TIOCM_DSR, "dsr"}, std::pair{TIOCM_CD, "cd"}})
            if (bits & bit)
                lines += (lines.empty() ? "" : ",") + std::string(name);
        std::printf("lines=%s\n", lines.c_str());
    }
    ::close(fd);
    return 0;
}
