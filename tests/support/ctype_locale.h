// A character set for the length of a test: LC_CTYPE set while the guard lives.
#pragma once

#include <clocale>
#include <string>

namespace testing_support {

class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        set_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

    // False when this machine lacks the locale.
    bool set() const { return set_; }

private:
    std::string previous_;
    bool set_ = false;
};

} // namespace testing_support
