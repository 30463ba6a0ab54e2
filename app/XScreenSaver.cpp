/*
 * Adds the saver to the list of programs in the user's XScreenSaver file. The work on the text is
 * kept apart from the work on files: AddToPrograms cuts the list out of the text, splits it into
 * entries, adds one and builds the list again. InstallXScreenSaver reads the files, passes their
 * text through it, and brings the result into place by way of a backup, a temporary file and a
 * rename. Until that rename the user's file is only read.
 */
#include "app/XScreenSaver.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace app {
namespace {

namespace fs = std::filesystem;

// A resource file is a few kilobytes; anything far larger is not one, and is left alone.
constexpr std::uintmax_t kMaxFileSize = 4u << 20;
// Tried in this order; the first that can be read is used alone.
constexpr const char* kAppDefaults[] = {"/etc/X11/app-defaults/XScreenSaver",
                                        "/usr/share/X11/app-defaults/XScreenSaver"};

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (Blank(text[a]) || text[a] == '\r'))
        ++a;
    while (b > a && (Blank(text[b - 1]) || text[b - 1] == '\r'))
        --b;
    return text.substr(a, b - a);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // A newline at the very end starts no further line: "a\nb\n" and "a\nb" both give two. Text
    // put together again from the lines therefore always ends in a newline.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A physical line that the resource goes on after.
bool Continues(const std::string& line) {
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == '\r') --end;
    std::size_t slashes = 0;
    while (slashes < end && line[end - 1 - slashes] == '\\')
        ++slashes;
    // Backslashes pair up from the left, so an odd number at the end leaves one that escapes the
    // line break. Two are an escaped backslash, and the resource ends there.
    return slashes % 2 == 1;
}

// The lines [first, last] that hold the programs resource, found by its name with an optional
// leading '*' ("programs:" in the user's file, "*programs:" in app-defaults).
struct Block {
    // Both ends are inclusive, so a resource on a single line has first equal to last.
    std::size_t first, last;
    std::string value; // the lines joined, the name and each continuation taken out
};

std::optional<Block> FindPrograms(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t at = 0;
        while (at < line.size() && Blank(line[at]))
            ++at;
        if (at < line.size() && line[at] == '*') ++at;
        // This is only a test of the beginning. A longer name that starts the same way is turned
        // down below, where a ':' must follow after optional blanks.
        if (line.compare(at, 8, "programs") != 0) continue;
        at += 8;
        while (at < line.size() && Blank(line[at]))
            ++at;
        if (at >= line.size() || line[at] != ':') continue;
        Block b{i, i, std::string()};
        std::string part = line.substr(at + 1);
        for (;;) {
            const bool more = Continues(part);
            // Cuts from the last backslash to the end, which also removes a carriage return behind
            // it.
            if (more) part.erase(part.find_last_of('\\'));
            b.value += part;
            // A continuation on the last line of the file has nothing to join, so the block ends
            // there.
            if (!more || b.last + 1 >= lines.size()) break;
            part = lines[++b.last];
        }
        return b;
    }
    return std::nullopt;
}

// The entries of a programs value, split at each "\n" (an escaped backslash is no separator).
std::vector<std::string> Entries(const std::string& value) {
    std::vector<std::string> entries;
    std::string entry;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An escape is consumed as a pair. In an escaped backslash followed by n, the two
        // backslashes go together and the n is plain text. Pairs other than the separator are kept
        // as they are, so that they can be written back unchanged.
        if (value[i] == '\\' && i + 1 < value.size()) {
            if (value[i + 1] == 'n') {
                entries.push_back(Trim(entry));
                entry.clear();
            } else {
                entry += value.substr(i, 2);
            }
            ++i;
        } else {
            entry += value[i];
        }
    }
    entries.push_back(Trim(entry));
    // A separator after the last entry leaves an empty piece, which would otherwise be written
    // back as an entry.
    std::erase_if(entries, [](const std::string& e) { return e.empty(); });
    return entries;
}

// The program an entry runs: past the '-' that disables it, a visual ("GL:") and the quoted
// name, the base name of the first word of the command.
std::string Program(const std::string& entry) {
    // For - GL: "Vellium" /usr/bin/vellium --root the steps pass the dash, the visual and the
    // quoted name, take /usr/bin/vellium as the command and answer vellium.
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < entry.size() && Blank(entry[at]))
            ++at;
    };
    skipBlanks();
    if (at < entry.size() && entry[at] == '-') ++at;
    skipBlanks();
    const std::size_t word = entry.find_first_of(" \t\"", at);
    // A first word ending in ':' is the visual. When the quoted name comes first, word equals at;
    // the comparison then also keeps word - 1 from going below the start of the string.
    if (word != std::string::npos && word > at && entry[word - 1] == ':') {
        at = word;
        skipBlanks();
    } else if (word == std::string::npos && !entry.empty() && entry.back() == ':') {
        // A visual with nothing after it runs no program; the empty answer matches no name.
        return std::string();
    }
    if (at < entry.size() && entry[at] == '"') {
        const std::size_t close = entry.find('"', at + 1);
        if (close == std::string::npos) return std::string();
        at = close + 1;
        skipBlanks();
    }
    const std::size_t end = entry.find_first_of(" \t", at);
    const std::string command = entry.substr(at, end == std::string::npos ? end : end - at);
    const std::size_t slash = command.find_last_of('/');
    return slash == std::string::npos ? command : command.substr(slash + 1);
}

std::string ProgramsBlock(const std::vector<std::string>& entries) {
    std::string block = "programs:\t\t\t\t\t\t\t\t      \\\n";
    // Each entry ends in the written separator \n, and all but the last also in a backslash that
    // continues the line. A backslash after the last one would draw the next line of the file into
    // the list.
    for (std::size_t i = 0; i < entries.size(); ++i)
        block +=
            "\t\t" + entries[i] + "\t\t\t\t    \\n" + (i + 1 < entries.size() ? "\\" : "") + "\n";
    return block;
}

std::optional<std::string> ReadSmallFile(const fs::path& path) {
    std::error_code ec;
    // file_size answers the largest possible number on an error, so a failure is refused by the
    // size test as well. Folders and missing files already fail the first test.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxFileSize || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Copying an empty file sets the fail bit of text, not of in. The check below looks at in, so
    // an empty file gives an empty string and not a failure.
    text << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    return text.str();
}

fs::path HomeFolder() {
    // HOME goes before the password database, so a changed HOME selects another file.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::path();
}

} // namespace

std::string AddToPrograms(const std::string& file, const std::string& appDefaults) {
    std::vector<std::string> lines = Lines(file);
    const std::optional<Block> own = FindPrograms(lines);
    std::vector<std::string> entries;
    // Once the user's file has the resource, the system's list no longer counts. The system's
    // entries are therefore copied when the user has none, or adding one program would hide all
    // the others.
    if (own) {
        entries = Entries(own->value);
    } else if (const std::optional<Block> system = FindPrograms(Lines(appDefaults))) {
        entries = Entries(system->value);
    }
    for (const std::string& e : entries)
        if (Program(e) == "vellium") return file;
    entries.push_back(kXScreenSaverEntry);

    std::string out;
    // Without a list of the user's own, first is the number of lines: the whole file is copied,
    // the block follows, and the last loop has nothing to do.
    const std::size_t first = own ? own->first : lines.size();
    for (std::size_t i = 0; i < first; ++i)
        out += lines[i] + "\n";
    // Sets the new block off with a blank line. A nonempty out means at least one line was copied,
    // so lines.back() exists.
    if (!own && !out.empty() && !Trim(lines.back()).empty()) out += "\n";
    out += ProgramsBlock(entries);
    for (std::size_t i = own ? own->last + 1 : lines.size(); i < lines.size(); ++i)
        out += lines[i] + "\n";
    return out;
}

int InstallXScreenSaver() {
    const fs::path home = HomeFolder();
    if (home.empty()) {
        std::fputs("vellium: no home folder to find ~/.xscreensaver in\n", stderr);
        return 1;
    }
    const fs::path path = home / ".xscreensaver";
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // A missing file counts as empty text and is created below. No value means that the file
    // exists but could not be read, and then the run stops rather than replace it.
    const std::optional<std::string> file = exists ? ReadSmallFile(path) : std::string();
    if (!file) {
        std::fprintf(stderr, "vellium: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string appDefaults;
    for (const char* candidate : kAppDefaults) {
        if (std::optional<std::string> text = ReadSmallFile(candidate)) {
            appDefaults = *text;
            break;
        }
    }
    const std::string updated = AddToPrograms(*file, appDefaults);
    if (updated == *file && exists) {
        std::printf("%s already lists Vellium\n", path.c_str());
        return 0;
    }
    const fs::path backup = home / ".xscreensaver.vellium.bak";
    // The copy is made before anything is written, and a failure here ends the run. It replaces
    // the backup of an earlier run.
    if (exists && !fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec)) {
        std::fprintf(stderr, "vellium: cannot keep a copy of %s as %s\n", path.c_str(),
                     backup.c_str());
        return 1;
    }
    // Into place in one step, so that the daemon, which watches the file, never reads half of it.
    const fs::path temporary = home / ".xscreensaver.vellium.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << updated;
        // Closed before the test, because the last buffered bytes may fail only when they are
        // flushed.
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            std::fprintf(stderr, "vellium: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    // The rename brings the temporary file's mode along, so the old file's permissions are put on
    // it first.
    if (exists) fs::permissions(temporary, fs::status(path, ec).permissions(), ec);
    fs::rename(temporary, path, ec);
    // A failed rename leaves the old file in its place, so only the temporary one has to be
    // removed.
    if (ec) {
        fs::remove(temporary, ec);
        std::fprintf(stderr, "vellium: cannot replace %s\n", path.c_str());
        return 1;
    }
    std::printf("Added Vellium to the programs of %s", path.c_str());
    if (exists) std::printf(" (the previous file is %s)", backup.c_str());
    std::puts(".\nChoose it in xscreensaver-settings.");
    return 0;
}

} // namespace app
