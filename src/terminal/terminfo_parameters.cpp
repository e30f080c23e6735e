// Filling in a parameterised terminfo string: the stack language of its % sequences.
//
// The language is read as the terminal library reads it, malformed strings included, except where
// the library's answer is no answer: its values are 32-bit integers that wrap, and here they are
// worked out in 64 bits and brought back to 32, so that no string overflows; a division by zero,
// and INT_MIN / -1, which kills a program that uses the library, give 0.
#include "terminal/terminfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace terminal::terminfo {
namespace {

using Value = std::int32_t;

// Two's complement, as the library's int: C++20 defines the conversion of any value this way.
Value wrapped(std::int64_t value) {
    return static_cast<Value>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// A width or precision above this is no width at all: the library prints the bare conversion,
// so that a string cannot make it write millions of blanks.
constexpr int kWidestField = 10'000;

// %[:flags][width[.precision]] before a conversion. The library takes "-" for a flag only after
// ":" (else it is the subtraction), and "+" never: "%+" and "%:+" add.
struct FieldFormat {
    bool left = false;
    bool zeros = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    bool bare = false; // a width or precision too wide: the conversion without any of the above
};

// The parameters are numbers only: the program never passes a string.
class Machine {
public:
    // The view is not copied, so the capability's characters must outlive the Machine. The seven
    // parameters after first and second start at zero, which makes %p3 to %p9 push 0.
    Machine(std::string_view program, int first, int second)
        : program_(program), parameters_{first, second} {}

    std::string run() {
        while (at_ < program_.size()) {
            const char c = program_[at_++];
            if (c != '%') {
                out_.push_back(c);
                continue;
            }
            const FieldFormat field = fieldFormat();
            // A sequence cut short by the end of the string is dropped.
            if (at_ < program_.size()) {
                step(program_[at_++], field);
            }
        }
        return std::move(out_);
    }

private:
    Value pop() { return depth_ == 0 ? 0 : stack_[--depth_]; }
    void push(Value value) {
        if (depth_ < stack_.size()) {
            stack_[depth_++] = value;
        }
    }

    // The character after a sequence's letter, taken whatever it is, as the library takes it.
    std::optional<char> operand() {
        if (at_ >= program_.size()) {
            return std::nullopt;
        }
        return program_[at_++];
    }

    void step(char op, const FieldFormat& field) {
        switch (op) {
        case '%':
            out_.push_back('%');
            return;
        case 'c': {
            // A NUL would end the string for the terminal libraries; they send 0200 instead.
            const auto c = static_cast<char>(pop());
            out_.push_back(c == 0 ? '\200' : c);
            return;
        }
        case 'd':
        case 'o':
        case 'x':
        case 'X':
        case 's':
            format(op, field, pop());
            return;
        case 'p':
            if (const auto n = operand(); n && *n >= '1' && *n <= '9') {
                push(*n <= '2' ? parameters_[static_cast<std::size_t>(*n - '1')] : 0);
            }
            return;
        case 'P':
        case 'g':
            variable(op);
            return;
        case '\'':
            // The character, then one more for the closing quote, whatever it is.
            if (const auto c = operand()) {
                push(static_cast<unsigned char>(*c));
                operand();
            }
            return;
        case '{':
            constant();
            return;
        case 'l':
            pop();
            push(0);
            return;
        case 'i':
            // Once, however many times the string asks: "\E[%i%i%p1%d" is the same as one %i.
            if (!incremented_) {
                incremented_ = true;
                parameters_[0] = wrapped(std::int64_t{parameters_[0]} + 1);
                parameters_[1] = wrapped(std::int64_t{parameters_[1]} + 1);
            }
            return;
        case 't':
            if (pop() == 0) {
                skip(true);
            }
            return;
        case 'e':
            skip(false);
            return;
        case '!':
            push(pop() == 0 ? 1 : 0);
            return;
        case '~':
            push(~pop());
            return;
        default:
            // "?" and ";" mark places only; any other letter is no sequence and is dropped.
            arithmetic(op);
        }
    }

    void arithmetic(char op) {
        static constexpr std::string_view kBinary = "+-*/m&|^=<>AO";
        if (kBinary.find(op) == std::string_view::npos) {
            return;
        }
        const std::int64_t b = pop();
        const std::int64_t a = pop();
        const bool undefined = b == 0 || (a == INT32_MIN && b == -1);
        switch (op) {
        case '+':
            push(wrapped(a + b));
            break;
        case '-':
            push(wrapped(a - b));
            break;
        case '*':
            push(wrapped(a * b));
            break;
        case '/':
            push(undefined ? 0 : wrapped(a / b));
            break;
        case 'm':
            push(undefined ? 0 : wrapped(a % b));
            break;
        case '&':
            push(wrapped(a & b));
            break;
        case '|':
            push(wrapped(a | b));
            break;
        case '^':
            push(wrapped(a ^ b));
            break;
        case '=':
            push(a == b ? 1 : 0);
            break;
        case '<':
            push(a < b ? 1 : 0);
            break;
        case '>':
            push(a > b ? 1 : 0);
            break;
        case 'A':
            push(a != 0 && b != 0 ? 1 : 0);
            break;
        default:
            push(a != 0 || b != 0 ? 1 : 0);
            break;
        }
    }

    void variable(char op) {
        const auto name = operand();
        if (!name) {
            return;
        }
        Value* slot = nullptr;
        if (*name >= 'a' && *name <= 'z') {
            slot = &dynamic_[static_cast<std::size_t>(*name - 'a')];
        } else if (*name >= 'A' && *name <= 'Z') {
            slot = &fixed_[static_cast<std::size_t>(*name - 'A')];
        }
        if (slot == nullptr) {
            return;
        }
        if (op == 'P') {
            *slot = pop();
        } else {
            push(*slot);
        }
    }

    // %{nn}: digits that wrap as the library's do, then one character for the closing brace,
    // whatever it is.
    void constant() {
        std::uint32_t value = 0;
        while (at_ < program_.size() && program_[at_] >= '0' && program_[at_] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(program_[at_++] - '0');
        }
        operand();
        push(wrapped(value));
    }

    // %[:flags][width[.precision]], read as the library reads it: flags, ":" and digits in any
    // order, a "-" a flag once a ":" came before it, and a second "." or a field wider than
    // kWidestField making the conversion bare.
    FieldFormat fieldFormat() {
        FieldFormat field;
        bool colon = false;
        bool dot = false;
        bool broken = false;
        int value = 0;
        for (; at_ < program_.size(); ++at_) {
            const char f = program_[at_];
            if (f == ':') {
                colon = true;
            } else if (f == '-' && colon) {
                field.left = true;
            } else if (f == ' ') {
                field.space = true;
            } else if (f == '#') {
                field.alternate = true;
            } else if (f == '.') {
                broken = broken || dot;
                dot = true;
                field.width = value;
                value = 0;
            } else if (f >= '0' && f <= '9') {
                // A 0 that begins the width is printf's flag for leading zeros.
                field.zeros = field.zeros || (f == '0' && value == 0 && !dot);
                value = std::min(kWidestField + 1, value * 10 + (f - '0'));
                broken = broken || value > kWidestField;
            } else {
                break;
            }
        }
        if (dot) {
            field.precision = value;
        } else {
            field.width = value;
        }
        if (broken) {
            field = FieldFormat{.bare = true};
        }
        return field;
    }

    // printf's conversions of a number, done here, so that drawing never runs the C library's
    // whole formatter. %s prints the number as %d does.
    void format(char conversion, const FieldFormat& field, Value value) {
        std::string sign;
        std::string body;
        const bool isDecimal = conversion == 'd' || conversion == 's';
        auto magnitude = static_cast<std::uint32_t>(value);
        if (isDecimal && value < 0) {
            sign = "-";
            magnitude = 0U - magnitude;
        } else if (isDecimal && field.space) {
            sign = " ";
        }
        const unsigned base = isDecimal ? 10 : conversion == 'o' ? 8 : 16;
        const char* symbols = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        for (std::uint32_t m = magnitude; m != 0 || body.empty(); m /= base) {
            body.insert(body.begin(), symbols[m % base]);
        }
        if (field.precision == 0 && magnitude == 0) {
            body.clear();
        }
        if (field.precision > static_cast<int>(body.size())) {
            body.insert(0, static_cast<std::size_t>(field.precision) - body.size(), '0');
        }
        // printf's "#": octal digits begin with a 0, even those of 0 at no precision; hex
        // digits of anything but 0 get their prefix.
        if (field.alternate && base == 8 && (body.empty() || body.front() != '0')) {
            body.insert(0, "0");
        } else if (field.alternate && base == 16 && magnitude != 0) {
            sign = conversion == 'X' ? "0X" : "0x";
        }
        const std::size_t length = sign.size() + body.size();
        const std::size_t pad = field.width > static_cast<int>(length)
                                    ? static_cast<std::size_t>(field.width) - length
                                    : 0;
        if (field.left) {
            out_ += sign + body + std::string(pad, ' ');
        } else if (field.zeros && field.precision < 0) {
            out_ += sign + std::string(pad, '0') + body;
        } else {
            out_ += std::string(pad, ' ') + sign + body;
        }
    }

    // After a false condition, to the else part or the end; after a then part, to the end.
    void skip(bool toElse) {
        // Counts the %? opened inside the skipped part, so that their %e and %; are not taken for
        // those of the conditional being skipped. If no end is found, at_ reaches the end of the
        // string and the output stops there.
        int depth = 0;
        while (at_ < program_.size()) {
            if (program_[at_++] != '%' || at_ >= program_.size()) {
                continue;
            }
            const char op = program_[at_++];
            if (op == '?') {
                ++depth;
            } else if (op == ';') {
                if (depth-- == 0) {
                    return;
                }
            } else if (op == 'e' && toElse && depth == 0) {
                return;
            }
        }
    }

    std::string_view program_;
    std::array<Value, 2> parameters_;
    bool incremented_ = false;
    std::size_t at_ = 0;
    // The library's stack holds 20 values and drops what is pushed onto a full one.
    std::array<Value, 20> stack_{};
    std::size_t depth_ = 0;
    std::string out_;
    std::array<Value, 26> dynamic_{};
    std::array<Value, 26> fixed_{};
};

} // namespace

std::string withParameters(std::string_view capability, int first, int second) {
    if (capability.empty()) {
        return {};
    }
    // A new Machine for each call means that the stack and the variables set with %P start afresh.
    return Machine(capability, first, second).run();
}

} // namespace terminal::terminfo
