// Drives a device's modem lines through the real backend, for tests that preload fake lines.
//
// Usage: modem_probe DEVICE DTR RTS (each 0 or 1). Sets the lines, then prints the modem
// status as decimal. Exit status 0 on success, 2 with the error code printed on failure.
#include <cstdio>
#include <cstring>

#include "platform/platform_error.h"
#include "platform/uart.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 1;
    try {
        const auto uart = platform::openRealUart(argv[1]);
        uart->setModemControl(std::strcmp(argv[2], "1") == 0, std::strcmp(argv[3], "1") == 0);
        std::printf("%d\n", uart->modemStatus());
        return 0;
    } catch (const platform::PlatformError& error) {
        std::printf("error %d\n", error.code());
        return 2;
    }
}
