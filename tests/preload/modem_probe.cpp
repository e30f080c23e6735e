// Drives a device's modem lines through the real backend, for tests that preload fake lines.
//
// Usage: modem_probe DEVICE DTR RTS [DTR RTS ...] (each 0 or 1). Sets the lines as each pair
// says in turn, then prints the modem status as decimal. Exit status 0 on success, 2 with the
// error code printed on failure.
#include <cstdio>
#include <cstring>

#include "platform/platform_error.h"
#include "ports/uart.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0)
        return 1;
    try {
        const auto uart = ports::openRealUart(argv[1]);
        for (int i = 2; i + 1 < argc; i += 2)
            uart->setModemControl(std::strcmp(argv[i], "1") == 0,
                                  std::strcmp(argv[i + 1], "1") == 0);
        std::printf("%d\n", uart->modemStatus());
        return 0;
    } catch (const platform::PlatformError& error) {
        std::printf("error %d\n", error.code());
        return 2;
    }
}
