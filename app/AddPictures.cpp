#include "app/AddPictures.h"

#include "app/FirstRun.h"
#include "base/Settings.h"
#include "library/FileList.h"
#include "platform/backends/Backends.h"
#include "platform/backends/headless/HeadlessPictures.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Files.h"
#include "tools/trace/Trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <thread>
#include <unistd.h>

namespace app {
namespace {

namespace fs = std::filesystem;

std::string BaseName(const std::string& path) {
    return fs::path(path).filename().string();
}

// Writes all of `bytes` to `fd` and syncs it.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return ::fsync(fd) == 0;
}

// Moves `from` to `to` unless `to` exists; a file system without that kind of rename gets a
// hard link instead. errno is EEXIST when the name was taken.
bool MoveIfFree(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Drawings are written under a hidden name that the saver does not list, ".NAME.part-PID-N",
// and appear under their own name only once they are whole.
constexpr const char* kPart = ".part-";

// Writes `bytes` into a new hidden file of `folder`, synced, with the mode that the user's umask
// gives files; its path, or empty with why in `problem`.
std::string WriteHidden(const std::string& folder, const std::string& wanted,
                        const std::string& bytes, std::string* problem) {
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    do {
        temp = folder + "." + wanted + kPart + std::to_string(::getpid()) + "-" +
               std::to_string(serial++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) {
        *problem = std::string("cannot write into the data folder: ") + std::strerror(errno);
        return std::string();
    }
    const bool written = WriteAll(fd, bytes);
    const int writeError = errno;
    ::close(fd);
    if (written) return temp;
    ::unlink(temp.c_str());
    *problem = std::string("cannot write the drawing: ") + std::strerror(writeError);
    return std::string();
}

// Gives the hidden file `temp` the name `wanted`, or the next free one when another program took
// that meanwhile; never replaces a file. The name, or empty with why in `problem`.
std::string Place(const std::string& temp, const std::string& folder, std::string wanted,
                  const std::string& stem, std::set<std::string>& taken, std::string* problem) {
    while (!wanted.empty()) {
        if (MoveIfFree(temp, folder + wanted)) {
            taken.insert(wanted);
            return wanted;
        }
        if (errno != EEXIST) break;
        taken.insert(wanted);
        wanted = FreeDrawingName(stem, folder, taken);
    }
    const int moveError = errno;
    ::unlink(temp.c_str());
    *problem = wanted.empty() ? "no free name for its drawing"
                              : std::string("cannot name the drawing: ") + std::strerror(moveError);
    return std::string();
}

// Removes the hidden files that a run killed while it wrote left behind: those of processes that
// are gone.
void RemoveStaleParts(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t part = name.rfind(kPart);
        if (name[0] != '.' || part == std::string::npos || part < 5 ||
            name.compare(part - 4, 4, ".rdr") != 0)
            continue;
        const long pid = std::strtol(name.c_str() + part + std::strlen(kPart), nullptr, 10);
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code one;
            if (it->is_regular_file(one)) fs::remove(it->path(), one);
        }
    }
}

// Lines for the end: failures first, each with its picture (its path, or in a window only its
// name).
std::vector<std::string> Summary(const std::vector<PictureResult>& results, bool paths) {
    std::vector<std::string> lines;
    auto name = [&](const PictureResult& r) { return paths ? r.picture : BaseName(r.picture); };
    for (const PictureResult& r : results)
        if (r.drawing.empty()) lines.push_back(name(r) + ": " + r.problem);
    for (const PictureResult& r : results)
        if (!r.drawing.empty()) lines.push_back(name(r) + ": drawn as " + r.drawing);
    return lines;
}

// The pictures being traced, by name: a few, then how many more.
std::string Tracing(const std::vector<std::string>& pictures, const std::vector<bool>& tracing) {
    std::string now;
    int named = 0, more = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!tracing[i]) continue;
        if (named == 3) {
            ++more;
            continue;
        }
        now += (named++ ? ", " : "") + BaseName(pictures[i]);
    }
    if (more) now += " and " + std::to_string(more) + " more";
    return now;
}

// The processors this process may run on (fewer than the machine's under taskset or a
// container's limit).
unsigned Processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

std::string TracePicture(const std::string& picture, std::string* bytes) {
    trace::Image image;
    if (std::string problem = trace::LoadImage(picture, &image); !problem.empty())
        return "cannot be read (" + problem + ")";
    *bytes = trace::Trace(image, trace::TraceOptions{}).Bytes();
    return std::string();
}

std::string DrawingStem(const std::string& picture) {
    // The letters of Latin-1 (U+00C0 to U+00FF, in UTF-8 0xC3 0x80 to 0xBF) by their plain
    // letters; "" for the two signs among them.
    static const char* const kLatin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
    const std::string name = fs::path(picture).stem().string();
    std::string stem;
    for (std::size_t i = 0; i < name.size() && stem.size() < kMaxStem; ++i) {
        const unsigned char u = static_cast<unsigned char>(name[i]);
        const unsigned char next =
            i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        const char* letters = nullptr;
        if (u == 0xC3 && next >= 0x80 && next <= 0xBF) letters = kLatin1[next - 0x80], ++i;
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            stem += char(u);
        else if (u >= 'A' && u <= 'Z')
            stem += char(u - 'A' + 'a');
        else if (letters && *letters)
            stem += letters;
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    stem.resize(std::min(stem.size(), kMaxStem));
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    return stem.empty() ? "picture" : stem;
}

std::string FreeDrawingName(const std::string& stem, const std::string& folder,
                            const std::set<std::string>& taken) {
    for (int n = 1; n <= 9999; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".rdr";
        if (name == "splash.rdr" || taken.count(name) || files::Exists(folder + name)) continue;
        return name;
    }
    return std::string();
}

std::vector<PictureResult> TracePictures(const std::vector<std::string>& pictures,
                                         const std::string& folder,
                                         backend::PictureProgress& progress, unsigned threads,
                                         const PictureTracer& tracer) {
    RemoveStaleParts(folder);
    const int total = int(pictures.size());
    std::vector<PictureResult> results(pictures.size());
    // Names in the pictures' order, before any tracing, so that the same pictures get the same
    // names however the threads finish.
    std::set<std::string> taken;
    std::vector<std::string> stems(pictures.size()), wanted(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        results[i].picture = pictures[i];
        stems[i] = DrawingStem(pictures[i]);
        wanted[i] = FreeDrawingName(stems[i], folder, taken);
        taken.insert(wanted[i]);
    }

    std::mutex m;
    std::condition_variable changed;
    std::size_t next = 0;
    int done = 0;
    bool stop = false;
    std::vector<bool> tracing(pictures.size(), false);
    auto work = [&] {
        std::unique_lock lock(m);
        while (!stop && next < pictures.size()) {
            const std::size_t i = next++;
            tracing[i] = true;
            lock.unlock();
            std::string bytes, problem, temp;
            try {
                problem = tracer(pictures[i], &bytes);
            } catch (const std::exception& e) {
                problem = std::string("cannot be traced: ") + e.what();
            }
            if (problem.empty() && wanted[i].empty()) problem = "no free name for its drawing";
            if (problem.empty()) temp = WriteHidden(folder, wanted[i], bytes, &problem);
            lock.lock();
            tracing[i] = false;
            PictureResult& r = results[i];
            if (!problem.empty()) {
                r.problem = problem;
            } else if (stop) {
                ::unlink(temp.c_str());
                r.problem = "stopped before its drawing was made";
            } else {
                r.drawing = Place(temp, folder, wanted[i], stems[i], taken, &r.problem);
            }
            ++done;
            changed.notify_all();
        }
    };
    const unsigned n = std::clamp(threads, 1u, unsigned(std::max<std::size_t>(1, pictures.size())));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < n; ++t)
        workers.emplace_back(work);

    // The progress is shown from this thread, which the window belongs to.
    std::unique_lock lock(m);
    auto finished = [&] {
        return done == total ||
               (stop && std::none_of(tracing.begin(), tracing.end(), [](bool b) { return b; }));
    };
    while (!finished()) {
        const std::string now = Tracing(pictures, tracing);
        const int shown = done;
        lock.unlock();
        const bool go = progress.Update(shown, total, now);
        lock.lock();
        if (!go) stop = true;
        changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    lock.unlock();
    for (std::thread& w : workers)
        w.join();
    for (PictureResult& r : results)
        if (r.drawing.empty() && r.problem.empty()) r.problem = "stopped before it was traced";
    progress.Update(done, total, std::string());
    return results;
}

bool SelectDrawings(const std::vector<std::string>& names) {
    if (names.empty() || settings::ReadText(settings::AllFiles) == "Enabled") return true;
    const std::string folder = DataFolderFromSettings();
    std::vector<std::string> selection;
    std::size_t read = 0; // the entries the saver reads
    bool cut = false;
    for (std::size_t i = 1;; ++i) {
        const std::string name =
            settings::ReadKey(settings::kSelectedFiles, "Draw" + std::to_string(i), "", 64);
        if (name.empty()) break;
        if (!cut && CFileList::FileExists(folder, name))
            ++read;
        else
            cut = true;
        selection.push_back(name);
    }
    // An empty selection shows every drawing of the folder, the new ones among them.
    if (read == 0) return true;
    selection.insert(selection.begin() + std::ptrdiff_t(read), names.begin(), names.end());
    settings::WriteBatch batch;
    for (std::size_t i = 0; i < selection.size(); ++i)
        settings::WriteKey(settings::kSelectedFiles, "Draw" + std::to_string(i + 1), selection[i]);
    settings::WriteKey(settings::kSelectedFiles, "Draw" + std::to_string(selection.size() + 1), "");
    return batch.Commit();
}

int AddPictures(std::vector<std::string> files, backend::PictureDialogs& dialogs,
                const PictureTracer& tracer) {
    if (files.empty()) files = dialogs.ChoosePictures();
    if (files.empty()) {
        std::fputs("vellium: no picture was chosen\n", stderr);
        return 1;
    }
    // The first use of the user's data folder fills it with the shipped drawings: after that the
    // new drawings alone would keep it from ever being filled.
    FillUserDataFolder();
    const std::string folder = DataFolderFromSettings();
    files::MakeDirectories(folder);
    std::unique_ptr<backend::PictureProgress> progress = dialogs.ShowProgress(int(files.size()));
    const std::vector<PictureResult> results =
        TracePictures(files, folder, *progress, Processors(), tracer);
    std::vector<std::string> made;
    for (const PictureResult& r : results)
        if (!r.drawing.empty()) made.push_back(r.drawing);
    std::vector<std::string> lines = Summary(results, true), shown = Summary(results, false);
    bool allWorked = made.size() == results.size();
    if (!SelectDrawings(made)) {
        lines.insert(lines.begin(), "the new drawings could not be added to the selection of " +
                                        settings::FilePath() + ": " + std::strerror(errno));
        shown.insert(shown.begin(), lines.front());
        allWorked = false;
    }
    if (!made.empty()) {
        lines.push_back(std::to_string(made.size()) + " new drawing" +
                        (made.size() == 1 ? "" : "s") + " in " + folder +
                        "; the saver shows them from its next start on");
        shown.push_back(lines.back());
    }
    for (const std::string& line : lines)
        std::fprintf(stderr, "vellium: %s\n", line.c_str());
    progress->Finish(shown, allWorked);
    return allWorked ? 0 : 1;
}

bool AsksToAddPictures(const std::vector<std::string>& args) {
    bool add = false;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        // The help tells of it with the rest.
        if (arg == "--help" || arg == "-help" || arg == "-h") return false;
        if (arg == "--add-pictures" || arg == "-add-pictures") add = true;
    }
    return add;
}

int AddPicturesMain(const std::vector<std::string>& args, const backend::Entry* entry, int& argc,
                    char** argv) {
    std::vector<std::string> files;
    bool names = false;
    for (const std::string& arg : args) {
        if (!names && (arg == "--add-pictures" || arg == "-add-pictures")) continue;
        if (!names && arg == "--") {
            names = true;
            continue;
        }
        if (!names && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vellium: --add-pictures takes pictures, not '%s' (try --help)\n",
                         arg.c_str());
            return scrnsave::kExitBadCommandLine;
        }
        // "-" would be standard input to the picture reader.
        files.push_back(arg == "-" ? "./-" : arg);
    }
    if (!entry && files.empty()) {
        std::fputs("vellium: --add-pictures without a display needs the pictures' names\n", stderr);
        return scrnsave::kExitBadCommandLine;
    }
    backend::HeadlessPictures standIn;
    std::unique_ptr<backend::DisplayBackend> screen;
    if (entry) screen = entry->create(argc, argv, backend::Presentation::Window);
    if (entry && !screen) return 1;
    backend::PictureDialogs* dialogs = screen ? screen->Pictures() : nullptr;
    return AddPictures(std::move(files), dialogs ? *dialogs : standIn);
}

const char* AddPicturesUsage() {
    return "  --add-pictures [FILE...]\n"
           "                  trace the pictures (PNG, JPEG) into drawings of the data folder;\n"
           "                  without files a chooser asks for them\n";
}

} // namespace app
