// TraceCommand.h - the subcommands of rdr that make drawings and pictures of them: trace, text,
// preview and sheet. Each is an entry of the subcommand table (Cli.h).
#pragma once

#include "tools/Cli.h"

#include <string>
#include <vector>

namespace trace {

extern const char* const kTraceHelp;
extern const char* const kTextHelp;
extern const char* const kPreviewHelp;
extern const char* const kSheetHelp;

int TraceRun(const std::vector<std::string>& args, rdr::CliContext& cli);
int TextRun(const std::vector<std::string>& args, rdr::CliContext& cli);
int PreviewRun(const std::vector<std::string>& args, rdr::CliContext& cli);
int SheetRun(const std::vector<std::string>& args, rdr::CliContext& cli);

// A number option within low..high, `def` when absent; throws rdr::BadArguments.
double NumberOption(const rdr::Args& args, const std::string& name, double def, double low,
                    double high);
// "WxH" with both sides within low..high.
bool ParseSize(const std::string& text, int low, int high, int* w, int* h);

} // namespace trace
