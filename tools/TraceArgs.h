// TraceArgs.h - the command lines of the tools that make drawings (trace, text, preview,
// sheet): files, options with values (--name VALUE or --name=VALUE) and flags.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace trace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitBadArguments = 2;

struct CommandArgs {
    std::vector<std::string> files;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
    std::string Value(const std::string& name, const std::string& def = "") const;
};

// args[0] is the command's name and is skipped. Answers "" or what is wrong.
std::string ParseCommandArgs(const std::vector<std::string>& args,
                             const std::set<std::string>& valued,
                             const std::set<std::string>& flags, CommandArgs* out);

// A whole number from low to high; answers "" or what is wrong.
std::string IntValue(const CommandArgs& args, const std::string& name, int def, int low, int high,
                     int* out);
// A number from low to high; answers "" or what is wrong.
std::string NumberValue(const CommandArgs& args, const std::string& name, double def, double low,
                        double high, double* out);
// "WxH" with both sides from low to high.
bool ParseSize(const std::string& text, int low, int high, int* w, int* h);

// True when the arguments ask for the command's help.
bool WantsHelp(const std::vector<std::string>& args);

} // namespace trace
