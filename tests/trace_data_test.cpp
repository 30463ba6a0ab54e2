// The shipped data folder: every drawing is a render file that the player reads without a
// warning, fits a 640 x 480 screen with the paper's shadow and takes one to four minutes at the
// default settings; the preview strip is one the preview loader reads.
#include "host/Preview.h"
#include "platform/system/Memory.h"
#include "tools/Cli.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The source folder is compiled in, so the test finds the data whatever directory it is run from.
const std::string kData = std::string(VELLIUM_SOURCE_DIR) + "/data";

// A file that cannot be opened gives an empty string, which the checks on the contents then fail.
std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ShippedDataTest, EveryDrawingPlaysWithoutWarningsInOneToFourMinutes) {
    std::vector<fs::path> drawings;
    for (const fs::directory_entry& e : fs::directory_iterator(kData))
        if (e.path().extension() == ".rdr") drawings.push_back(e.path());
    std::sort(drawings.begin(), drawings.end());
    ASSERT_GE(drawings.size(), 31u); // thirty drawings and splash.rdr
    bool plain = false, pressure = false;
    for (const fs::path& p : drawings) {
        SCOPED_TRACE(p.filename().string());
        const std::string bytes = Read(p);
        const rdr::Summary s = rdr::Analyse(rdr::Parse(bytes));
        ASSERT_TRUE(s.Whole());
        for (const rdr::Warning& w : s.warnings)
            ADD_FAILURE() << w.message;
        (s.pressure ? pressure : plain) = true;
        EXPECT_LE(s.width, 620);
        EXPECT_LE(s.height, 460);
        const rdr::ReplayResult r = rdr::Replay(bytes, rdr::ReplayOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_GE(r.elapsedMs, 60'000u);
        EXPECT_LE(r.elapsedMs, 240'000u);
    }
    EXPECT_TRUE(plain);
    EXPECT_TRUE(pressure);
}

// Every drawing can be rebuilt and shipped: its row in the table of sources names a source
// file that is there, a licence that allows shipping and changing it, and make-data.sh builds it.
TEST(ShippedDataTest, EveryDrawingHasARecordedSourceAndLicence) {
    const std::string table = Read(std::string(VELLIUM_SOURCE_DIR) + "/artwork/SOURCES.md");
    const std::string script = Read(std::string(VELLIUM_SOURCE_DIR) + "/scripts/make-data.sh");
    int drawings = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(kData)) {
        if (e.path().extension() != ".rdr") continue;
        ++drawings;
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        const std::size_t at = table.find("\n| " + name + " | ");
        ASSERT_NE(at, std::string::npos) << "no row in artwork/SOURCES.md";
        const std::string row = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
        std::vector<std::string> cells;
        std::istringstream in(row.substr(1));
        for (std::string cell; std::getline(in, cell, '|');) {
            const std::size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos
                                ? std::string()
                                : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        }
        ASSERT_EQ(cells.size(), 8u) << row;
        EXPECT_TRUE(fs::is_regular_file(fs::path(VELLIUM_SOURCE_DIR) / "artwork" / cells[1]))
            << cells[1];
        const std::string& licence = cells[7];
        EXPECT_TRUE(licence.rfind("MIT", 0) == 0 || licence == "public domain" ||
                    licence == "CC0 (public domain)")
            << licence;
        const std::string stem = e.path().stem().string();
        EXPECT_TRUE(script.find(" " + stem + " --style") != std::string::npos || stem == "splash")
            << "make-data.sh does not build it";
    }
    EXPECT_GT(drawings, 0);
}

TEST(ShippedDataTest, ThePreviewStripHasFourTiles) {
    std::FILE* f = std::fopen((kData + "/preview.bmp").c_str(), "rb");
    ASSERT_TRUE(f);
    HGLOBAL block = LoadPackedDib(f);
    std::fclose(f);
    ASSERT_TRUE(block);
    const BYTE* dib = static_cast<const BYTE*>(GlobalLock(block));
    // A packed DIB starts with its BITMAPINFOHEADER, little-endian: width at byte 4, height at
    // byte 8, bits per pixel at byte 14. The low two bytes are enough for sizes this small.
    EXPECT_EQ(dib[4] | (dib[5] << 8), kPreviewTileWidth * kPreviewTileCount);
    EXPECT_EQ(dib[8] | (dib[9] << 8), kPreviewTileHeight);
    EXPECT_EQ(dib[14], 8);
    // Eight bits per pixel with a full palette.
    EXPECT_EQ(DibColorCount(dib, GlobalSize(block)), 256);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(ShippedDataTest, TheHelpPageCoversEverySettingAndNeedsNothingFromOutside) {
    const std::string html = Read(kData + "/settings.html");
    for (const char* setting :
         {"Display Mode", "Hide Hand", "Hand Speed", "Stroke Speed", "Ignore initial input",
          "Delay between drawings", "Select All", "Selected", "Available", "Random Order",
          "Ignore Mouse Movements", "~/.config/vellium", "~/.local/share/vellium"})
        EXPECT_NE(html.find(setting), std::string::npos) << setting;
    // "http:" does not match inside "https:", so both are listed. An unreadable page cannot slip
    // through here, as the searches above would already have failed.
    for (const char* outside : {"http:", "https:", "src=", "@import"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

} // namespace
