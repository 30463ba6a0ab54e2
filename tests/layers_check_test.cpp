// The layer check: a small tree with one include that runs up, read against tables that forbid,
// allow or mistype it, and the project's own tree against the project's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

const std::string kFixtures = VELLIUM_FIXTURES "/layers";
const std::string kSource = VELLIUM_FIXTURES "/../..";

struct Result {
    int status;
    std::string output; // stdout and stderr together
};

Result RunCheck(const std::string& root, const std::string& table) {
    const std::string command =
        "sh '" + kSource + "/scripts/check-layers.sh' '" + root + "' '" + table + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

struct Case {
    const char* table;
    int status;
    const char* output; // before the summary line; `%T` stands for the table's path
};

std::string Expand(std::string text, const std::string& table) {
    for (std::size_t at; (at = text.find("%T")) != std::string::npos;)
        text.replace(at, 2, table);
    return text;
}

class LayerCheckTest : public testing::TestWithParam<Case> {};

// The fixture tree: low <- mid <- top, with mid/Mid.cpp including top/Top.h (line 3) and
// mid/hooked a unit of its own that may use the top. Its build/ and .hidden/ folders hold
// includes of a folder no table knows, which must not be read; includes without a folder and
// angle-bracket includes are not between folders.
TEST_P(LayerCheckTest, ReportsEveryIncludeAgainstTheTableAndNothingElse) {
    const Case& c = GetParam();
    const std::string table = kFixtures + "/" + c.table;
    const Result r = RunCheck(kFixtures + "/tree", table);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, Expand(c.output, table));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LayerCheckTest,
    testing::Values(
        Case{"strict.md", 1,
             "mid/Mid.cpp:3: #include \"top/Top.h\": mid may not use top\n"
             "check-layers: 1 finding(s) against the layer table of %T\n"},
        Case{"excepted.md", 0, ""},
        Case{"stale.md", 0,
             "check-layers: note: low/Low.cpp no longer includes top/Top.h; its exception can "
             "go\n"},
        Case{"wildcards.md", 1,
             "mid/Mid.cpp:3: #include \"top/Top.h\": mid may not use top\n"
             "top/Top.cpp:3: #include \"low/Low.h\": top may not use low\n"
             "check-layers: 2 finding(s) against the layer table of %T\n"},
        Case{"missing.md", 1,
             "mid/Mid.cpp:3: #include \"top/Top.h\": in no unit of the layer table\n"
             "mid/hooked/Hook.cpp:2: #include \"top/Top.h\": in no unit of the layer table\n"
             "top/Top.cpp: in no unit of the layer table\n"
             "top/Top.h: in no unit of the layer table\n"
             "check-layers: 4 finding(s) against the layer table of %T\n"},
        Case{"files.md", 1,
             "top/Top.cpp:3: #include \"low/Low.h\": top may not use low\n"
             "check-layers: 1 finding(s) against the layer table of %T\n"},
        Case{"typo.md", 2, "check-layers: %T: no unit lwo\n"},
        Case{"noblock.md", 2, "check-layers: %T: no ```layers block with units\n"}),
    [](const testing::TestParamInfo<Case>& p) {
        std::string name = p.param.table;
        return name.substr(0, name.find('.'));
    });

TEST(LayerCheckTest, TheProjectFollowsItsOwnTable) {
    const Result r = RunCheck(kSource, kSource + "/docs/architecture.md");
    EXPECT_EQ(r.status, 0) << r.output;
}

} // namespace
