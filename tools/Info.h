// Info.h - the report of `rdr info`: what a render file holds, what the player makes of it and
// how long it takes to draw, as text for people or JSON for scripts.
#pragma once

#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include <optional>
#include <string>
#include <vector>

namespace rdr {

// The time of a replay at given settings.
struct Timing {
    ReplayOptions options;
    std::uint64_t ms = 0, ticks = 0, frames = 0;
};

struct Report {
    std::string file;
    Summary summary;
    std::optional<Timing> timing;
    std::string error; // why the file is not a playable render file, or why it was not timed
};

std::string ReportText(const Report& r);
// A JSON array of the reports.
std::string ReportJson(const std::vector<Report>& reports);

// "640x480x8"
std::string ModeText(const Mode& m);
// "12.345 s", "2 min 3.456 s"
std::string DurationText(std::uint64_t ms);

} // namespace rdr
