// Cli.h - the rdr command line: the table of subcommands and what they share.
//
// Exit status: 0 done, 1 bad input (a file that cannot be read or written, text that does not
// assemble, a file that is not a playable render file), 2 bad arguments.
//
// A subcommand is one entry of the table in Cli.cpp: its name, a line for the overview, its
// --help text and the function that runs it. The function gets the arguments with args[0] its
// own name; it throws BadArguments for a command line it cannot use (the dispatcher prints it
// with a pointer to --help and answers 2) and answers 0 or 1 itself.
#pragma once

#include "tools/Replay.h"

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rdr {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitBadArguments = 2;

struct CliContext {
    std::ostream& out;
    std::ostream& err;
    bool progress; // err is a terminal: a progress bar may be drawn there
};

struct Subcommand {
    const char* name;
    const char* synopsis; // "FILE -o OUT.png  the picture the saver draws"
    const char* help;
    int (*run)(const std::vector<std::string>& args, CliContext& cli);
};

// args without the program name.
int RunRdr(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool progress = false);

// ---- For the subcommands ----

struct BadArguments {
    std::string message;
};

// The options a subcommand takes: those with a value ("-o FILE", "--mode=640x480x8" or
// "--mode 640x480x8") and flags.
struct OptionSpec {
    std::set<std::string> valued, flags;
};
struct Args {
    std::vector<std::string> files; // the other arguments, in order ("-" among them)
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
    const std::string* Value(const std::string& name) const;
};
// Parses args[from...]; throws BadArguments for an unknown option or a missing value.
Args ParseArgs(const std::vector<std::string>& args, std::size_t from, const OptionSpec& spec);
// A whole number option within low..high, `def` when absent; throws BadArguments.
int IntOption(const Args& args, const std::string& name, int def, int low, int high);
// --mode, --no-hand, --speed and --hand-speed.
ReplayOptions PlaybackOptions(const Args& args);

// A whole regular file ("-" is standard input), at most 256 MiB; false with "PATH: why" in
// `error`. Nothing else is opened: a FIFO or a device is refused before it is read (FileIo.h).
bool ReadInput(const std::string& path, std::string* bytes, std::string* error);
// A regular file made or replaced, or standard output for "-".
bool WriteOutput(const std::string& path, const std::string& bytes, std::string* error);

// Of a file the saver plays though it is not whole (an unknown format word, a file or a stroke
// cut short), what the player makes of it: a line "PREFIX: warning: offset N: ..." on err each.
void WarnOfDamage(std::string_view bytes, const std::string& prefix, std::ostream& err);

// "LABEL [#####.....] 45%" on err, redrawn in place; a line break when destroyed.
class Progress {
  public:
    Progress(std::ostream& err, bool enabled, std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Show(double done);

  private:
    std::ostream& err_;
    bool enabled_;
    std::string label_;
    int shown_ = -1;
};

} // namespace rdr
