// Reading options from a command line's words, "--name value" or "--name=value", with the same
// one-line faults for both programs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The words after a program's name, read from the first: options with their values, and the words
// that are none. Each program has its own table of names; this reads how they are written.
class OptionWords {
public:
    explicit OptionWords(std::span<const std::string_view> words) : words_(words) {}

    bool done() const { return next_ == words_.size(); }

    // The word the next option or plain word starts at.
    std::string_view word() const { return words_[next_]; }

    // The option's name the word gives: before its first "=" when it starts with "--", else the
    // whole word.
    std::string_view name() const;

    // Takes the word as no option.
    std::string_view skip() { return words_[next_++]; }

    // Takes the word as an option: with takesValue its value follows the "=" or is the next word,
    // and may not be empty. Returns the fault as a one-line usage error: a value missing ("--log
    // needs a value", or valueName in place of "a value"), empty, or given to an option that
    // takes none.
    std::optional<std::string> take(bool takesValue, std::string_view& value,
                                    std::string_view valueName = {});

private:
    std::span<const std::string_view> words_;
    std::size_t next_ = 0;
};

} // namespace platform
