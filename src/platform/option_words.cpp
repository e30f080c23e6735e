// An option's word parted at its "=", and its value taken from the word or the one after it.
#include "platform/option_words.h"

namespace platform {

namespace {

// Only a word that starts with "--" is parted, so a plain "a=b" stays whole. The first "=" counts:
// "--set=a=b" gives "--set" and "a=b".
std::size_t equalsOf(std::string_view word) {
    return word.starts_with("--") ? word.find('=') : std::string_view::npos;
}

} // namespace

std::string_view OptionWords::name() const {
    const std::string_view current = word();
    return current.substr(0, equalsOf(current));
}

std::optional<std::string> OptionWords::take(bool takesValue, std::string_view& value,
                                             std::string_view valueName) {
    // The caller checks done() first, as the index is not tested here. The word is consumed even
    // when a fault is returned.
    const std::string_view current = words_[next_++];
    const std::size_t equals = equalsOf(current);
    const std::string name(current.substr(0, equals));
    value = {};
    if (equals != std::string_view::npos) {
        if (!takesValue)
            return name + " takes no value";
        value = current.substr(equals + 1);
    } else if (takesValue) {
        if (done())
            return name + " needs " + std::string(valueName.empty() ? "a value" : valueName);
        // The next word is taken as it stands, even one that starts with "--".
        value = words_[next_++];
    }
    // Catches "--log=" as well as an empty next word.
    if (takesValue && value.empty())
        return name + " needs a non-empty value";
    return std::nullopt;
}

} // namespace platform
