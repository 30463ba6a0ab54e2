// bench_settings - a long selection: the library's construction, the configuration dialog's
// opening and its OK with N drawings in the data folder, all of them named in section Selected
// Files.
//
// The argument is N. The counter Parses is how many times a construction read and parsed the
// settings file.
#include "config/ConfigDialog.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Profile.h"
#include "platform/windowing/Dialog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A data folder of n drawings and a settings file that selects every one, removed at the end.
class Selection {
  public:
    explicit Selection(int n) {
        char pattern[] = "/tmp/vellium-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        folder_ = pattern;
        const std::string art = folder_ + "/art/";
        std::filesystem::create_directories(art);
        std::filesystem::create_directories(folder_ + "/config");
        ::setenv("VELLIUM_CONFIG_DIR", (folder_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        std::ofstream ini(folder_ + "/config/Vellium.ini");
        ini << "[Configuration]\nDataPath=" << art << "\nAllFiles=Disabled\n[Selected Files]\n";
        for (int i = 1; i <= n; ++i) {
            const std::string name = "drawing" + std::to_string(i) + ".rdr";
            std::ofstream(art + name) << "x";
            ini << "Draw" << i << "=" << name << "\n";
        }
    }
    ~Selection() { std::filesystem::remove_all(folder_); }

  private:
    std::string folder_;
};

void BM_LibraryWithSelection(benchmark::State& state) {
    ResetAllGlobals();
    clk::UseVirtual();
    Selection selection(int(state.range(0)));
    std::size_t parses = 0;
    for (auto _ : state) {
        const std::size_t before = profile::Parses();
        auto* library = new CFileList();
        parses = profile::Parses() - before;
        benchmark::DoNotOptimize(library->SelectedFiles.data());
        // A reset drops the library without storing its drawn map.
        pFileList = library;
        ResetAllGlobals();
    }
    state.counters["Parses"] = double(parses);
}
BENCHMARK(BM_LibraryWithSelection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DialogOpensWithSelection(benchmark::State& state) {
    ResetAllGlobals();
    clk::UseVirtual();
    Selection selection(int(state.range(0)));
    for (auto _ : state) {
        dlg::DefaultInMemory().SetScript([](HWND d) { dlg::user::Cancel(d); });
        benchmark::DoNotOptimize(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE),
                                                 nullptr, ScreenSaverConfigureDialog, 0));
    }
    ResetAllGlobals();
}
BENCHMARK(BM_DialogOpensWithSelection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// OK writes the whole selection back, with every other key.
void BM_DialogOkWithSelection(benchmark::State& state) {
    ResetAllGlobals();
    clk::UseVirtual();
    Selection selection(int(state.range(0)));
    for (auto _ : state) {
        dlg::DefaultInMemory().SetScript([](HWND d) { dlg::user::Click(d, IDOK); });
        benchmark::DoNotOptimize(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE),
                                                 nullptr, ScreenSaverConfigureDialog, 0));
    }
    ResetAllGlobals();
}
BENCHMARK(BM_DialogOkWithSelection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
