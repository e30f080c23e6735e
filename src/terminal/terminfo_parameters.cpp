// Filling in a parameterised terminfo string: the stack language of its % sequences.
#include "terminal/terminfo.h"

#include <array>
#include <vector>

namespace terminal::terminfo {
namespace {

// The parameters are numbers only: the program never passes a string.
class Machine {
public:
    // The view is not copied, so the capability's characters must outlive the Machine. The seven
    // parameters after first and second start at zero, which makes %p3 to %p9 push 0.
    Machine(std::string_view program, int first, int second)
        : program_(program), parameters_{first, second} {}

    std::string run() {
        // at_ is the position of the next unread character. Each step moves it past its own
        // operands, and skip moves it over whole branches, so this loop needs no knowledge of
        // conditionals. A lone % at the very end goes out as text.
        while (at_ < program_.size()) {
            const char c = program_[at_++];
            if (c != '%' || at_ >= program_.size()) {
                out_.push_back(c);
                continue;
            }
            step(program_[at_++]);
        }
        // A member is not moved from implicitly on return, hence the explicit move. It leaves out_
        // spent, so a Machine is run once.
        return std::move(out_);
    }

private:
    int pop() {
        // An empty stack gives 0, so a string that pops more than it pushed still runs to its end.
        if (stack_.empty()) {
            return 0;
        }
        const int value = stack_.back();
        stack_.pop_back();
        return value;
    }
    void push(int value) { stack_.push_back(value); }

    void step(char op) {
        switch (op) {
        case '%':
            out_.push_back('%');
            return;
        case 'c': {
            // A NUL would end the string for the terminal libraries; they send 0200 instead.
            const int c = pop();
            out_.push_back(static_cast<char>(c == 0 ? 0200 : c));
            return;
        }
        case 'p':
            // The digit is consumed only when it is 1 to 9; otherwise nothing is pushed and that
            // character is next read as ordinary text.
            if (at_ < program_.size() && program_[at_] >= '1' && program_[at_] <= '9') {
                const int n = program_[at_++] - '1';
                push(n < static_cast<int>(parameters_.size())
                         ? parameters_[static_cast<std::size_t>(n)]
                         : 0);
            }
            return;
        case 'P':
        case 'g':
            variable(op);
            return;
        case '\'':
            if (at_ + 1 < program_.size()) {
                // Through unsigned char, a byte above 127 is pushed as a positive number even
                // where char is signed.
                push(static_cast<unsigned char>(program_[at_]));
                at_ += 2; // the character and the closing quote
            }
            return;
        case '{':
            constant();
            return;
        case 'l':
            // Parameters are never strings here, so the value is replaced by a length of 0, which
            // keeps the stack depth right.
            pop();
            push(0);
            return;
        case 'i':
            // Changes the parameters in place, so only a %p that comes later sees the increment.
            // "%i%p1%d;%p2%d" with 4 and 9 gives "5;10".
            ++parameters_[0];
            ++parameters_[1];
            return;
        case '?':
        // Nothing to do when run: the branching happens at %t and %e, which look for these marks
        // through skip.
        case ';':
            return;
        case 't':
            // With parameter 0, "%?%p1%tA%eB%;" skips to just after %e and writes B. With 1 it
            // writes A, then meets %e, which skips past %;.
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
            // arithmetic leaves the stack alone when op is not one of its operators, so format can
            // still take it. Since + and - are operators, they work as flags only after a colon,
            // as in %:-5d.
            if (arithmetic(op)) {
                return;
            }
            format(op);
        }
    }

    bool arithmetic(char op) {
        static constexpr std::string_view kBinary = "+-*/m&|^=<>AO";
        if (kBinary.find(op) == std::string_view::npos) {
            return false;
        }
        // The right operand was pushed last and so comes off first: 7 and then 3 with %- gives 4.
        const int b = pop();
        const int a = pop();
        switch (op) {
        case '+':
            push(a + b);
            break;
        case '-':
            push(a - b);
            break;
        case '*':
            push(a * b);
            break;
        case '/':
            // Division by zero would be undefined behaviour, so it yields 0, as does the remainder
            // below.
            push(b == 0 ? 0 : a / b);
            break;
        case 'm':
            push(b == 0 ? 0 : a % b);
            break;
        case '&':
            push(a & b);
            break;
        case '|':
            push(a | b);
            break;
        case '^':
            push(a ^ b);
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
        return true;
    }

    void variable(char op) {
        if (at_ >= program_.size()) {
            return;
        }
        // The name is consumed even when it is not a letter; then nothing is popped or pushed.
        const char name = program_[at_++];
        int* slot = nullptr;
        if (name >= 'a' && name <= 'z') {
            slot = &dynamic_[static_cast<std::size_t>(name - 'a')];
        } else if (name >= 'A' && name <= 'Z') {
            slot = &fixed_[static_cast<std::size_t>(name - 'A')];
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

    void constant() {
        // digits moves at_ itself past the number. Without digits the constant is 0, and a missing
        // closing brace is tolerated.
        const int value = digits(at_);
        if (at_ < program_.size() && program_[at_] == '}') {
            ++at_;
        }
        push(value);
    }

    // %[[:]flags][width[.precision]][doxX]: printf's conversions of a number, done here, so
    // that drawing never runs the C library's whole formatter.
    void format(char first) {
        // step has already consumed the first character, which may be a flag, a width digit or the
        // conversion itself, so parsing goes back to it. It works on a copy of the position, and
        // at_ moves only once the sequence proves valid.
        std::size_t p = at_ - 1;
        if (first == ':') {
            ++p;
        }
        bool left = false, zeros = false, plus = false, space = false, alternate = false;
        for (; p < program_.size(); ++p) {
            const char f = program_[p];
            if (f == '-') {
                left = true;
            } else if (f == '0') {
                zeros = true;
            } else if (f == '+') {
                plus = true;
            } else if (f == ' ') {
                space = true;
            } else if (f == '#') {
                alternate = true;
            } else {
                break;
            }
        }
        const int width = digits(p);
        int precision = -1;
        if (p < program_.size() && program_[p] == '.') {
            ++p;
            precision = digits(p);
        }
        if (p >= program_.size() ||
            std::string_view("doxXs").find(program_[p]) == std::string_view::npos) {
            return; // not a sequence of the language: dropped, as the terminal libraries do
        }
        const char conversion = program_[p];
        at_ = p + 1;
        const int value = pop();
        std::string sign;
        std::string body;
        const bool isDecimal = conversion == 'd' || conversion == 's';
        auto magnitude = static_cast<unsigned>(value);
        if (isDecimal && value < 0) {
            sign = "-";
            // Negating as unsigned also works for the lowest int, whose magnitude does not fit in
            // an int.
            magnitude = 0U - magnitude;
        } else if (isDecimal && plus) {
            sign = "+";
        } else if (isDecimal && space) {
            sign = " ";
        }
        const unsigned base = isDecimal ? 10 : conversion == 'o' ? 8 : 16;
        const char* symbols = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        // Digits come out lowest first and are put in front. The body.empty() test makes zero
        // print one "0".
        for (unsigned m = magnitude; m != 0 || body.empty(); m /= base) {
            body.insert(body.begin(), symbols[m % base]);
        }
        if (precision == 0 && magnitude == 0) {
            body.clear();
        }
        if (precision > static_cast<int>(body.size())) {
            body.insert(0, static_cast<std::size_t>(precision) - body.size(), '0');
        }
        if (alternate && magnitude != 0 && base != 10) {
            // Runs after the precision zeros, so an octal number that already starts with 0 gets
            // no second one. The nonzero magnitude guarantees that body has a front.
            if (base == 8 && body.front() != '0') {
                body.insert(0, "0");
            } else if (base == 16) {
                // The prefix goes into sign so that zero padding falls between it and the digits:
                // %#06x with 255 gives 0x00ff.
                sign = conversion == 'X' ? "0X" : "0x";
            }
        }
        const std::size_t length = sign.size() + body.size();
        const std::size_t pad =
            width > static_cast<int>(length) ? static_cast<std::size_t>(width) - length : 0;
        // Left alignment wins over zero padding, and a given precision turns zero padding off.
        if (left) {
            out_ += sign + body + std::string(pad, ' ');
        } else if (zeros && precision < 0) {
            out_ += sign + std::string(pad, '0') + body;
        } else {
            out_ += std::string(pad, ' ') + sign + body;
        }
    }

    int digits(std::size_t& p) const {
        int value = 0;
        while (p < program_.size() && program_[p] >= '0' && program_[p] <= '9') {
            value = value * 10 + (program_[p++] - '0');
        }
        return value;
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
    std::array<int, 9> parameters_;
    std::size_t at_ = 0;
    std::vector<int> stack_;
    std::string out_;
    std::array<int, 26> dynamic_{};
    std::array<int, 26> fixed_{};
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
