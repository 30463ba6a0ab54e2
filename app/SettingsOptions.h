// SettingsOptions.h - settings given on the command line for one run, as XScreenSaver's settings
// program passes them: each stands in for its key of Vellium.ini until the process ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace app {

struct SettingsOptions {
    // The arguments that are not ours, in their order, for the framework to read.
    std::vector<std::string> rest;
    // Key of section Configuration and the value that overrides it.
    std::vector<std::pair<std::string, std::string>> overrides;
    bool installXScreenSaver = false;
    // Not empty: an option of ours cannot be used, and why.
    std::string error;
};

// Takes our options out of the arguments, wherever they stand, with one or two dashes and the
// value after a blank or '=': -hand-speed N, -speed N (1 to 100), -delay N (1 to 600 seconds),
// -hide-hand, -show-hand, -random, -in-order, -mode MODE (WxHxD or a mode caption), -data DIR
// (made absolute; a leading ~/ is the home folder), -install-xscreensaver.
SettingsOptions TakeSettingsOptions(const std::vector<std::string>& args);
// Makes the overrides of `options` the settings of this run.
void UseSettingsOptions(const SettingsOptions& options);
const char* SettingsOptionsUsage();

} // namespace app
