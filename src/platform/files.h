// The program's files: every operation maps errno onto the DOS codes, and every open file is
// registered so that closing all channels also closes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class File {
public:
    enum class Mode {
        ReadWriteCreate,     // open for reading and writing, create empty when absent
        WriteTruncateCreate, // open for writing, create or empty
        ReadOnly,            // open an existing file for reading
    };

    // Throws PlatformError with the mapped code. The open never waits: a FIFO that no program
    // reads is refused for writing (75), with a message that says so.
    static File open(const std::string& path, Mode mode);

    // The process's standard output, written in order at its own position (a pipe, a terminal
    // or a file opened by the shell, perhaps for appending).
    static File standardOutput();

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const noexcept { return fd_ >= 0; }
    std::int64_t length();

    // Reads up to buffer.size() bytes at offset; returns how many the file had.
    std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> buffer);

    // Writes every byte at offset, looping on short writes. A full disk throws 61 at the write
    // that failed; the bytes that fit stay in the file.
    void writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes);

    // Writes every byte at the current end of what this handle wrote.
    void append(std::span<const std::uint8_t> bytes);

    // Syncs and closes; throws the mapped code when either fails. Closing twice does nothing.
    void close();

    // Closes without reporting, for unwinding and closing all channels.
    void closeQuietly() noexcept;

private:
    explicit File(int fd, std::string path);
    // Every byte, looping on short writes: at offset, or at the descriptor's position when -1.
    void writeEvery(std::span<const std::uint8_t> bytes, std::int64_t offset);
    void registerOpen() noexcept;
    void unregister() noexcept;

    int fd_ = -1;
    // Appends go through write(2) at the descriptor's own position instead of pwrite.
    bool sequential_ = false;
    // A regular file's writes never wait for a reader.
    bool regular_ = true;
    std::int64_t appendOffset_ = 0;
    std::string path_;
};

// Closes (synced) every file that is open, reporting nothing.
void closeAllFiles() noexcept;

// How many files are open now (tests check that nothing is left open).
int openFileCount() noexcept;

// errno of a file operation on path, as the program's code.
int fileErrorCode(int err, const std::string& path);

// Throws the code errno err maps to, with the path and the system's reason as its detail.
[[noreturn]] void throwFileError(int err, const std::string& path);

// The reason given when an open for writing meets a FIFO that no program reads: opens never
// wait for the other end.
inline constexpr std::string_view kUnreadFifo = "a FIFO that no program has open for reading";

// Whether an open of path for writing that failed with err met a FIFO that no program reads.
bool unreadFifo(int err, const std::string& path);

// errno of a serial-device operation, as the program's code.
int deviceErrorCode(int err);

} // namespace platform
