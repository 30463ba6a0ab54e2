// The user's own pictures traced into drawings of the data folder: their names, that nothing is
// replaced, that a bad picture spoils none of the others, and that the saver's library then shows
// the new drawings.
#include "app/AddPictures.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/backends/headless/HeadlessPictures.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A picture with something to trace: a soft gradient and a dark disc.
test::Picture Scene(int w, int h, int seed) {
    test::Picture p{w, h, std::vector<std::uint32_t>(std::size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2, dy = y - h / 3;
            const bool disc = dx * dx + dy * dy < (h / 4) * (h / 4);
            const std::uint32_t r = disc ? 40 : std::uint32_t(120 + 100 * x / w);
            const std::uint32_t g = disc ? 30 : std::uint32_t(150 + 80 * y / h);
            const std::uint32_t b = std::uint32_t((seed * 70 + 90) % 256);
            p.pixels[std::size_t(y) * w + x] = (r << 16) | (g << 8) | b;
        }
    return p;
}

std::set<std::string> Drawings(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Answers as the user does: go on, or stop from the first update on.
class ScriptedProgress : public backend::PictureProgress {
  public:
    explicit ScriptedProgress(bool go = true) : go_(go) {}
    bool Update(int done, int total, const std::string&) override {
        EXPECT_LE(done, total);
        EXPECT_GE(done, last_) << "the progress went back";
        last_ = done;
        ++updates;
        return go_;
    }
    void Finish(const std::vector<std::string>& l, bool all) override {
        lines = l;
        allWorked = all;
        ++finishes;
    }
    int updates = 0, finishes = 0;
    std::vector<std::string> lines;
    bool allWorked = true;

  private:
    bool go_;
    int last_ = 0;
};

// The progress windows it shows report into `progress`, which outlives them.
class ScriptedDialogs : public backend::PictureDialogs {
  public:
    std::vector<std::string> chosen;
    ScriptedProgress progress;
    int chooserOpened = 0;
    std::vector<std::string> ChoosePictures() override {
        ++chooserOpened;
        return chosen;
    }
    std::unique_ptr<backend::PictureProgress> ShowProgress(int) override {
        struct Window : backend::PictureProgress {
            explicit Window(ScriptedProgress& to) : to_(to) {}
            bool Update(int done, int total, const std::string& now) override {
                return to_.Update(done, total, now);
            }
            void Finish(const std::vector<std::string>& lines, bool all) override {
                to_.Finish(lines, all);
            }
            ScriptedProgress& to_;
        };
        progress = ScriptedProgress();
        return std::make_unique<Window>(progress);
    }
};

// Tracing stands in for it where the test is about names, files and the selection: the drawing
// of a picture is its bytes behind a mark, made at once; a picture whose name holds "slow" takes
// a while.
std::string Sketch(const std::string& picture, std::string* bytes) {
    const std::string file = test::ReadFile(picture);
    if (file.empty()) return "cannot be read (no such file)";
    if (picture.find("slow") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    *bytes = "sketch of " + file;
    return std::string();
}
std::string Sketched(const std::string& picture) {
    std::string bytes;
    EXPECT_EQ(Sketch(picture, &bytes), "");
    return bytes;
}

struct AddPicturesTest : ::testing::Test {
    void SetUp() override {
        ResetAllGlobals();
        settings::ResetSettingsGlobals();
    }
    void TearDown() override {
        settings::ResetSettingsGlobals();
        ResetAllGlobals();
    }
    // A picture file outside the data folder.
    std::string Picture(const std::string& name, int w = 80, int h = 60, int seed = 0) {
        const std::string path = data.tmp.File("pictures/" + name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(test::WritePng(path, Scene(w, h, seed)));
        return path;
    }
    std::string Broken(const std::string& name) {
        const std::string path = data.tmp.File("pictures/" + name);
        test::WriteFile(path, "this is no picture\n");
        return path;
    }
    std::string Traced(const std::string& picture) {
        std::string bytes;
        EXPECT_EQ(app::TracePicture(picture, &bytes), "");
        return bytes;
    }
    // What the saver's library shows, as it builds it at the start of a run.
    std::vector<std::string> Shown() {
        settings::ResetSettingsGlobals();
        ResetAllGlobals();
        CFileList list;
        std::vector<std::string> shown = *list.pCurrentList;
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    test::DataFolder data;
};

TEST(DrawingStem, NamesFollowThePicture) {
    const struct {
        const char* picture;
        const char* stem;
    } cases[] = {
        {"My Cat.jpg", "my-cat"},
        {"/home/u/Pictures/Holiday 2024 (1).JPEG", "holiday-2024-1"},
        {"DSC_0042.png", "dsc-0042"},
        {"already-fine.png", "already-fine"},
        {"a.b.c.png", "a-b-c"},
        {"  --Sun & Sea--.png", "sun-sea"},
        {"---.png", "picture"},
        {"\xe7\x8c\xab.jpg", "picture"}, // a name of letters outside ASCII
        {"Caf\xc3\xa9 Noir.jpg", "cafe-noir"},
        {"M\xc3\xbcller Stra\xc3\x9f\x65 \xc3\x97 2.png", "muller-strasse-2"},
        {"\xc3\x86sop \xc3\x98re.jpeg", "aesop-ore"},
        {"half\xc3.png", "half"}, // a UTF-8 sequence cut short
        {"noextension", "noextension"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::DrawingStem(c.picture), c.stem) << c.picture;
}

TEST(DrawingStem, ALongNameLeavesRoomForTheSaversSelection) {
    const std::string stem = app::DrawingStem(std::string(200, 'x') + ".png");
    EXPECT_EQ(stem.size(), app::kMaxStem);
    // The saver reads a selected name of at most 63 characters.
    EXPECT_LE((stem + "-9999.rdr").size(), 63u);
    // A cut that falls on a separator leaves none at the end.
    const std::string cut = app::DrawingStem(std::string(app::kMaxStem - 1, 'y') + " z.png");
    EXPECT_EQ(cut, std::string(app::kMaxStem - 1, 'y'));
}

TEST_F(AddPicturesTest, AFreeNameSkipsTakenNamesWhateverTheirCase) {
    data.Put("My-Cat.RDR", "x");
    data.Put("my-cat-2.rdr", "x");
    data.Put("dog.rdr.part", "x"); // not a drawing's name: dog.rdr is free
    EXPECT_EQ(app::FreeDrawingName("my-cat", data.Path(), {}), "my-cat-3.rdr");
    EXPECT_EQ(app::FreeDrawingName("my-cat", data.Path(), {"my-cat-3.rdr"}), "my-cat-4.rdr");
    EXPECT_EQ(app::FreeDrawingName("dog", data.Path(), {}), "dog.rdr");
    // splash.rdr is the saver's own, never listed: a picture never becomes it.
    EXPECT_EQ(app::FreeDrawingName("splash", data.Path(), {}), "splash-2.rdr");
}

TEST_F(AddPicturesTest, TwoGoodPicturesAndABadOneGiveTwoDrawingsAndAClearMessage) {
    data.Put("tree.rdr", "the shipped tree");
    const std::string cat = Picture("My Cat.png", 90, 60, 1);
    const std::string bad = Broken("Broken Holiday.jpg");
    const std::string dog = Picture("dog.PNG", 60, 80, 2);
    const std::string gone = data.tmp.File("pictures/gone.png");

    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    const int status = app::AddPictures({cat, bad, dog, gone}, dialogs);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(status, 0);
    EXPECT_EQ(dialogs.chooserOpened, 0);
    EXPECT_EQ(Drawings(data.Path()), (std::set<std::string>{"tree.rdr", "my-cat.rdr", "dog.rdr"}));
    EXPECT_EQ(data.Get("my-cat.rdr"), Traced(cat));
    EXPECT_FALSE(data.Get("dog.rdr").empty());
    EXPECT_EQ(data.Get("tree.rdr"), "the shipped tree");

    EXPECT_NE(err.find(bad + ": cannot be read (is not a PNG, JPEG or BMP picture)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(gone + ": cannot be read"), std::string::npos) << err;
    EXPECT_NE(err.find(cat + ": drawn as my-cat.rdr"), std::string::npos) << err;
    // The window lists the same by the pictures' names, the failures first, and says not all
    // worked.
    EXPECT_EQ(dialogs.progress.finishes, 1);
    EXPECT_FALSE(dialogs.progress.allWorked);
    ASSERT_GE(dialogs.progress.lines.size(), 4u);
    EXPECT_EQ(dialogs.progress.lines[0].rfind("Broken Holiday.jpg: cannot be read", 0), 0u);
    EXPECT_EQ(dialogs.progress.lines[1].rfind("gone.png: cannot be read", 0), 0u);

    EXPECT_EQ(Shown(), (std::vector<std::string>{"dog.rdr", "my-cat.rdr", "tree.rdr"}));
}

TEST_F(AddPicturesTest, ASecondRunReplacesNothing) {
    const std::string cat = Picture("cat.png", 70, 50, 3);
    const std::string other = Picture("other/cat.png", 50, 70, 4);
    data.Put("cat-2.rdr", "the user's own cat-2");
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::AddPictures({cat}, dialogs, Sketch), 0);
    EXPECT_EQ(app::AddPictures({other, cat}, dialogs, Sketch), 0);
    ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(dialogs.progress.allWorked);
    EXPECT_EQ(Drawings(data.Path()),
              (std::set<std::string>{"cat.rdr", "cat-2.rdr", "cat-3.rdr", "cat-4.rdr"}));
    EXPECT_EQ(data.Get("cat.rdr"), Sketched(cat));
    EXPECT_EQ(data.Get("cat-2.rdr"), "the user's own cat-2");
    EXPECT_EQ(data.Get("cat-3.rdr"), Sketched(other));
    EXPECT_EQ(data.Get("cat-4.rdr"), Sketched(cat));
}

// The names follow the order of the pictures, not the order in which the threads finish: the
// first picture is still being traced when the others are done.
TEST_F(AddPicturesTest, PicturesTracedSideBySideKeepTheirOrder) {
    const std::vector<std::string> pictures = {
        Picture("slow/Sea.png", 40, 30, 5), Picture("b/sea.png", 40, 30, 6),
        Picture("c/SEA.jpg.png", 50, 40, 7), Picture("d/sea.png", 30, 40, 8)};
    ScriptedProgress progress;
    const std::vector<app::PictureResult> results =
        app::TracePictures(pictures, data.Path(), progress, 4, Sketch);
    ASSERT_EQ(results.size(), 4u);
    const char* names[] = {"sea.rdr", "sea-2.rdr", "sea-jpg.rdr", "sea-3.rdr"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].picture, pictures[i]);
        EXPECT_EQ(results[i].drawing, names[i]) << results[i].problem;
        EXPECT_EQ(data.Get(names[i]), Sketched(pictures[i])) << names[i];
    }
    EXPECT_GE(progress.updates, 1);
    // Nothing but the drawings is left in the folder.
    EXPECT_EQ(Drawings(data.Path()).size(), 4u);
}

TEST_F(AddPicturesTest, StoppingLeavesNoPartOfADrawing) {
    std::vector<std::string> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(Picture("slow/p" + std::to_string(i) + ".png", 40, 30, i));
    ScriptedProgress stop(false);
    const std::vector<app::PictureResult> results =
        app::TracePictures(pictures, data.Path(), stop, 1, Sketch);
    ASSERT_EQ(results.size(), 4u);
    int made = 0;
    for (const app::PictureResult& r : results) {
        if (!r.drawing.empty())
            ++made;
        else
            EXPECT_NE(r.problem.find("stopped"), std::string::npos) << r.problem;
    }
    // The picture being traced when the user stopped may finish; no other starts.
    EXPECT_LE(made, 1);
    EXPECT_EQ(results[2].problem, "stopped before it was traced");
    EXPECT_EQ(results[3].problem, "stopped before it was traced");
    for (const std::string& name : Drawings(data.Path()))
        EXPECT_EQ(fs::path(name).extension(), ".rdr") << name;
}

// A run killed while it wrote leaves a hidden part of a drawing; the next run removes it, but not
// the part a live run is writing, nor what is not a part of a drawing.
TEST_F(AddPicturesTest, PartsThatKilledRunsLeftAreRemoved) {
    const std::string live = ".dog.rdr.part-" + std::to_string(::getpid()) + "-0";
    for (const std::string& name :
         {std::string(".cat.rdr.part-999999999-3"), live,
          std::string(".notes.txt.part-999999999-0"), std::string("cat.rdr.part-999999999-0")})
        data.Put(name, "x");
    ScriptedProgress progress;
    app::TracePictures({Picture("cat.png")}, data.Path(), progress, 1, Sketch);
    EXPECT_EQ(Drawings(data.Path()),
              (std::set<std::string>{"cat.rdr", live, ".notes.txt.part-999999999-0",
                                     "cat.rdr.part-999999999-0"}));
}

TEST_F(AddPicturesTest, ADataFolderThatCannotBeWrittenIsTold) {
    test::WriteFile(data.tmp.File("not-a-folder"), "a file");
    data.RawSettings("[Configuration]\nDataPath=" + data.tmp.File("not-a-folder") + "\n");
    const std::string cat = Picture("cat.png");
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_NE(app::AddPictures({cat}, dialogs, Sketch), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(cat + ": cannot write into the data folder"), std::string::npos) << err;
    EXPECT_EQ(test::ReadFile(data.tmp.File("not-a-folder")), "a file");
}

// When the saver shows only the selection, the new drawings join it; the entries that follow a
// vanished file stay in the file, after the new ones.
TEST_F(AddPicturesTest, OnlySelectedFilesShownTheNewOnesAreSelected) {
    data.Put("a.rdr", "a");
    data.Put("b.rdr", "b");
    data.Put("c.rdr", "c");
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=a.rdr\nDraw2=gone.rdr\n"
                                         "Draw3=b.rdr\nDraw4=\nDraw5=c.rdr\n");
    const std::string cat = Picture("cat.png");
    const std::string dog = Picture("dog.png", 60, 60, 9);
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::AddPictures({cat, dog}, dialogs, Sketch), 0);
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.rdr", "cat.rdr", "dog.rdr"}));
    const char* const expected[] = {"a.rdr", "cat.rdr", "dog.rdr", "gone.rdr", "b.rdr", ""};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(
            settings::ReadKey(settings::kSelectedFiles, "Draw" + std::to_string(i + 1), "?", 64),
            expected[i])
            << "Draw" << i + 1;
}

TEST_F(AddPicturesTest, EveryDrawingShownTheSelectionIsLeftAlone) {
    data.Put("a.rdr", "a");
    data.Put("b.rdr", "b");
    const struct {
        const char* configuration;
        const char* rest;
    } cases[] = {
        {"AllFiles=Enabled\n", "[Selected Files]\nDraw1=a.rdr\n"},
        {"", "[Selected Files]\nDraw1=a.rdr\n"}, // AllFiles missing counts as Enabled
        {"AllFiles=Disabled\n", ""},             // no selection: every drawing is shown
        {"AllFiles=Disabled\n", "[Selected Files]\nDraw1=gone.rdr\nDraw2=a.rdr\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        data.Settings(c.configuration, c.rest);
        const std::string before = test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini");
        const std::string picture = Picture("pic" + std::to_string(n) + ".png", 40, 30, n);
        ScriptedDialogs dialogs;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app::AddPictures({picture}, dialogs, Sketch), 0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini"), before) << c.configuration;
        const std::vector<std::string> shown = Shown();
        EXPECT_TRUE(std::count(shown.begin(), shown.end(), "pic" + std::to_string(n) + ".rdr"))
            << c.configuration << " / " << c.rest;
        ++n;
    }
}

// The user's data folder is filled with the shipped drawings at its first use, as the saver
// fills it: the new drawings alone would keep it from ever being filled.
TEST_F(AddPicturesTest, TheFirstUseOfTheUsersFolderBringsTheShippedDrawings) {
    data.RawSettings("");
    const std::string cat = Picture("cat.png");
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::AddPictures({cat}, dialogs, Sketch), 0);
    ::testing::internal::GetCapturedStderr();
    const std::set<std::string> names = Drawings(data.tmp.UserDataDir());
    EXPECT_TRUE(names.count("cat.rdr"));
    EXPECT_TRUE(names.count("splash.rdr"));
    EXPECT_GT(names.size(), 3u);
}

TEST_F(AddPicturesTest, WithoutFilesTheChooserAsks) {
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_NE(app::AddPictures({}, dialogs, Sketch), 0); // nothing chosen
    dialogs.chosen = {Picture("Chosen One.png")};
    EXPECT_EQ(app::AddPictures({}, dialogs, Sketch), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogs.chooserOpened, 2);
    EXPECT_TRUE(data.Has("chosen-one.rdr"));
}

TEST_F(AddPicturesTest, TheCommandLine) {
    int argc = 1;
    char name[] = "vellium";
    char* argv[] = {name, nullptr};
    const std::string cat = Picture("-cat.png");
    ::testing::internal::CaptureStderr();
    // Without a display the pictures must be named.
    EXPECT_EQ(app::AddPicturesMain({"--add-pictures"}, nullptr, argc, argv), 2);
    EXPECT_EQ(app::AddPicturesMain({"-add-pictures", "--frobnicate"}, nullptr, argc, argv), 2);
    // After "--" a name that starts with a dash is a picture.
    EXPECT_EQ(app::AddPicturesMain({"--add-pictures", "--", cat}, nullptr, argc, argv), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pictures' names"), std::string::npos) << err;
    EXPECT_NE(err.find("'--frobnicate'"), std::string::npos) << err;
    EXPECT_NE(err.find("1 of 1 pictures traced"), std::string::npos) << err;
    EXPECT_TRUE(data.Has("cat.rdr"));

    EXPECT_TRUE(app::AsksToAddPictures({"-delay", "3", "--add-pictures", "x.png"}));
    EXPECT_FALSE(app::AsksToAddPictures({"--add-pictures", "--help"}));
    EXPECT_FALSE(app::AsksToAddPictures({"-window", "--", "--add-pictures"}));
}

TEST(HeadlessPictures, ProgressIsALineWheneverItChanges) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    backend::HeadlessPictures pictures(out);
    EXPECT_TRUE(pictures.ChoosePictures().empty());
    {
        std::unique_ptr<backend::PictureProgress> p = pictures.ShowProgress(3);
        EXPECT_TRUE(p->Update(0, 3, "a.png, b.png"));
        EXPECT_TRUE(p->Update(0, 3, "a.png, b.png"));
        EXPECT_TRUE(p->Update(1, 3, "b.png"));
        EXPECT_TRUE(p->Update(3, 3, ""));
    }
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text, "vellium: 0 of 3 pictures traced; tracing a.png, b.png\n"
                    "vellium: 1 of 3 pictures traced; tracing b.png\n"
                    "vellium: 3 of 3 pictures traced\n");
}

} // namespace
