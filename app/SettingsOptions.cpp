#include "app/SettingsOptions.h"

#include "base/DisplayModes.h"
#include "base/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace app {
namespace {

// An option that takes no value: its presence alone stores the fixed text under the key. Two
// opposite options share one key.
struct Flag {
    const char* name;
    const char* key;
    const char* value;
};
constexpr Flag kFlags[] = {
    {"hide-hand", "HideHand", "1"},
    {"show-hand", "HideHand", "0"},
    {"random", "RandomOrder", "1"},
    {"in-order", "RandomOrder", "0"},
};

// An option with a whole number, where low and high are both allowed. The error message quotes the
// same limits.
struct Number {
    const char* name;
    const char* key;
    int low, high;
};
constexpr Number kNumbers[] = {
    {"hand-speed", "HandSpeed", 1, 100},
    {"speed", "Speed", 1, 100},
    {"delay", "Delay", 1, 600},
};

// The option name without its one or two dashes, and a value given with '='.
bool Split(const std::string& arg, std::string* name, std::string* value, bool* hasValue) {
    // A plain word or a lone "-" is no option. "--" and "-=5" fail at the end instead, because
    // their name is empty.
    if (arg.size() < 2 || arg[0] != '-') return false;
    const std::size_t start = arg[1] == '-' ? 2 : 1;
    // For "--delay=30" the name starts at 2 and '=' is found at 7, which gives "delay" and "30".
    const std::size_t eq = arg.find('=', start);
    *hasValue = eq != std::string::npos;
    *name = arg.substr(start, *hasValue ? eq - start : std::string::npos);
    *value = *hasValue ? arg.substr(eq + 1) : std::string();
    return !name->empty();
}

bool ParseNumber(const std::string& text, int low, int high, int* out) {
    // Nine digits are at most 999999999, which fits an int of 32 bits, so the sum below cannot
    // overflow. Signs and blanks are refused, and *out is written only on success.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// "800x600x16" is the caption "800x600 - High Color (16-bit)"; anything else is a caption.
std::string ModeCaption(const std::string& text) {
    int size[3];
    std::size_t at = 0;
    // "800x600x16" is cut at 3 and 7, and the last part runs to the end of the text. A fourth part
    // would put an 'x' among its digits, so such a text is returned as it came, like a caption
    // with no second 'x'.
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? text.find('x', at) : text.size();
        if (end == std::string::npos || !ParseNumber(text.substr(at, end - at), 1, 99999, &size[i]))
            return text;
        at = end + 1;
    }
    return MakeModeCaption(size[0], size[1], size[2]);
}

std::string DataFolder(const std::string& text) {
    namespace fs = std::filesystem;
    fs::path path(text);
    const char* home = std::getenv("HOME");
    // For "~/pics" both characters are dropped, since joining "/pics" to the home folder would
    // replace it with that absolute path. "~name" is not expanded, nor is "~" when HOME is unset
    // or empty.
    if ((text == "~" || text.rfind("~/", 0) == 0) && home && *home)
        path = fs::path(home) / text.substr(text.size() > 1 ? 2 : 1);
    std::error_code ec;
    // Relative names are resolved against the folder the process is in now. The normal form folds
    // ".." as text, without following links or asking whether the folder exists.
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

} // namespace

SettingsOptions TakeSettingsOptions(const std::vector<std::string>& args) {
    SettingsOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name, value;
        bool hasValue = false;
        if (!Split(args[i], &name, &value, &hasValue)) {
            o.rest.push_back(args[i]);
            continue;
        }
        // A value after '=' is already in place. Otherwise the next argument is used up, whatever
        // it looks like: "-speed -random" takes "-random" as the speed and ends in the error for
        // numbers.
        const auto takeValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        const Flag* flag = nullptr;
        // A flag given with a value, as in "-random=1", does not match and goes on to the
        // framework whole.
        for (const Flag& f : kFlags)
            if (name == f.name && !hasValue) flag = &f;
        const Number* number = nullptr;
        for (const Number& n : kNumbers)
            if (name == n.name) number = &n;

        if (flag) {
            o.overrides.emplace_back(flag->key, flag->value);
        } else if (number) {
            int n = 0;
            if (!takeValue() || !ParseNumber(value, number->low, number->high, &n)) {
                o.error = "-" + name + " needs a whole number from " + std::to_string(number->low) +
                          " to " + std::to_string(number->high) + ", not \"" + value + "\"";
                return o;
            }
            // The number is written anew from its value, so "007" is stored as "7".
            o.overrides.emplace_back(number->key, std::to_string(n));
        } else if (name == "mode" || name == "data") {
            // "-data=" does have a value, but an empty one, and is refused like a missing one.
            if (!takeValue() || value.empty()) {
                o.error = "-" + name + " needs a value";
                return o;
            }
            if (name == "mode")
                o.overrides.emplace_back(settings::DisplayMode.key, ModeCaption(value));
            else
                o.overrides.emplace_back(settings::DataPath.key, DataFolder(value));
        } else if (name == "install-xscreensaver" && !hasValue) {
            o.installXScreenSaver = true;
        } else {
            // No value has been taken on this path, so i still points at the option itself. An
            // argument after it is examined in its own turn.
            o.rest.push_back(args[i]);
        }
    }
    return o;
}

void UseSettingsOptions(const SettingsOptions& options) {
    // Applied in the order given on the command line, repeated keys included.
    for (const auto& [key, value] : options.overrides)
        settings::SetOverride(key.c_str(), value);
}

const char* SettingsOptionsUsage() {
    return "\n"
           "Settings for this run (they stand in for those of Vellium.ini):\n"
           "  -hand-speed N   hand speed, 1 (slow) to 100 (fast)\n"
           "  -speed N        stroke speed, 1 (slow) to 100 (fast)\n"
           "  -delay N        seconds between two drawings, 1 to 600\n"
           "  -hide-hand, -show-hand\n"
           "                  draw without or with the hand\n"
           "  -random, -in-order\n"
           "                  show the drawings at random or in list order\n"
           "  -mode MODE      display mode, as 800x600x16 or \"800x600 - High Color (16-bit)\"\n"
           "  -data DIR       the data folder with the drawings\n"
           "\n"
           "  -install-xscreensaver\n"
           "                  add Vellium to the programs of ~/.xscreensaver and end\n";
}

} // namespace app
