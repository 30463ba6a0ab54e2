/*
 * Sorts a tool's words into files, options with values and flags, and turns option texts into
 * checked numbers. ParseCommandArgs runs first and fills a CommandArgs; IntValue and NumberValue
 * then look up its values by name and fall back to a default when the option is absent. These
 * three report trouble as a returned message, empty on success. WantsHelp reads the raw words and
 * needs no parsing before it.
 */
#include "tools/TraceArgs.h"

#include <charconv>
#include <cmath>

namespace trace {

std::string CommandArgs::Value(const std::string& name, const std::string& def) const {
    const auto it = values.find(name);
    return it == values.end() ? def : it->second;
}

std::string ParseCommandArgs(const std::vector<std::string>& args,
                             const std::set<std::string>& valued,
                             const std::set<std::string>& flags, CommandArgs* out) {
    *out = CommandArgs();
    bool onlyFiles = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - and an empty word count as files; once -- has been seen, so does every later
        // word.
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            out->files.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        // Only names with two dashes are split, at the first =, so --size=a=b gives the value a=b.
        if (const std::size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq), value = a.substr(eq + 1), hasValue = true;
        }
        if (valued.count(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size()) return name + " needs a value";
                // The next word is taken as it is, even if it starts with a dash.
                value = args[++i];
            }
            out->values[name] = value;
        } else if (flags.count(name) && !hasValue) {
            out->flags.insert(name);
        } else {
            return "unknown option " + a;
        }
    }
    return {};
}

std::string IntValue(const CommandArgs& args, const std::string& name, int def, int low, int high,
                     int* out) {
    *out = def;
    const auto it = args.values.find(name);
    if (it == args.values.end()) return {};
    const std::string& s = it->second;
    // from_chars leaves *out alone when it finds no number, so abc keeps the default; 12x stores
    // 12 before the end check refuses it.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    if (ec != std::errc() || end != s.data() + s.size() || *out < low || *out > high)
        return name + " wants a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + s + "'";
    return {};
}

std::string NumberValue(const CommandArgs& args, const std::string& name, double def, double low,
                        double high, double* out) {
    *out = def;
    const auto it = args.values.find(name);
    if (it == args.values.end()) return {};
    const std::string& s = it->second;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(*out) || *out < low ||
        *out > high)
        return name + " wants a number from " + std::to_string(int(low)) + " to " +
               std::to_string(int(high)) + ", not '" + s + "'";
    return {};
}

bool ParseSize(const std::string& text, int low, int high, int* w, int* h) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const char* b = text.data();
    const auto [e1, c1] = std::from_chars(b, b + x, *w);
    // Each number must fill its whole part: 640x480 passes, while 640x480x8 fails because the
    // second number stops at the next x.
    const auto [e2, c2] = std::from_chars(b + x + 1, b + text.size(), *h);
    return c1 == std::errc() && c2 == std::errc() && e1 == b + x && e2 == b + text.size() &&
           *w >= low && *w <= high && *h >= low && *h <= high;
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

} // namespace trace
