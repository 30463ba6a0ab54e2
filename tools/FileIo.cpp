// FileIo.cpp - opening without blocking, checking the kind on the descriptor, bounded reads.
#include "tools/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace rdr {
namespace {

// Reads and writes whole files under a size limit, and accepts regular files only. OpenRegular is
// the one way to a descriptor: it opens without waiting, checks the kind on the open descriptor
// and hands it on in blocking mode, for its caller to close. ReadLimited and WriteWhole also take
// "-" for the standard streams. Failures come back as false, null or -1 with a text, which carries
// the path only in WriteWhole.
constexpr std::size_t kChunk = 1 << 16;

// A descriptor of the regular file `path`, in blocking mode again, or -1 with `*why`. Opening
// with O_NONBLOCK makes a FIFO without a writer (or reader) answer at once instead of waiting.
int OpenRegular(const std::string& path, int flags, std::string* why) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        // ENXIO is the answer for a FIFO opened for writing with no reader, EISDIR for a folder
        // opened for writing.
        if (e == ENXIO || e == EISDIR)
            *why = "not a regular file";
        else if (e == ENOENT && !(flags & O_CREAT))
            *why = "no such file";
        else
            *why = std::string(flags & O_CREAT ? "cannot be written (" : "cannot be read (") +
                   std::strerror(e) + ")";
        return -1;
    }
    struct stat st {};
    // Asked of the descriptor, not the path, so the answer holds for the very file that is read or
    // written later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    return fd;
}

std::uintmax_t FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? std::uintmax_t(st.st_size) : 0;
}

bool ReadStandardInput(std::uintmax_t limit, std::string* bytes) {
    char chunk[kChunk];
    // The last, short chunk makes read fail but still leaves its bytes counted in gcount, so both
    // are tested. The next round then counts 0 and ends the loop.
    while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
        const std::size_t got = std::size_t(std::cin.gcount());
        if (bytes->size() + got > limit) return false;
        bytes->append(chunk, got);
    }
    return true;
}

} // namespace

std::string SizeText(std::uintmax_t bytes) {
    // Uses a larger unit only when it divides evenly: 2048 gives "2 KiB", but 1536 stays "1536
    // bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool ReadLimited(const std::string& path, std::uintmax_t limit, std::string* bytes,
                 std::string* error) {
    bytes->clear();
    const std::string tooLarge = "larger than " + SizeText(limit);
    if (path == "-") {
        if (ReadStandardInput(limit, bytes)) return true;
        bytes->clear();
        *error = tooLarge;
        return false;
    }
    std::string why;
    const int fd = OpenRegular(path, O_RDONLY, &why);
    if (fd < 0) {
        *error = why;
        return false;
    }
    // An early refusal that spares reading a large file; the loop still counts for itself, since
    // the size can change or be unknown.
    bool ok = FileSize(fd) <= limit;
    if (!ok) why = tooLarge;
    char chunk[kChunk];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::string("cannot be read (") + std::strerror(errno) + ")";
            ok = false;
        } else if (bytes->size() + std::size_t(got) > limit) {
            // It grew while it was read.
            why = tooLarge;
            ok = false;
        } else {
            bytes->append(chunk, std::size_t(got));
        }
    }
    ::close(fd);
    if (!ok) {
        // Callers get the whole file or nothing, not the part read before the failure.
        bytes->clear();
        *error = why;
    }
    return ok;
}

std::FILE* OpenInputStream(const std::string& path, std::uintmax_t limit, std::string* error) {
    const int fd = OpenRegular(path, O_RDONLY, error);
    if (fd < 0) return nullptr;
    if (FileSize(fd) > limit) {
        ::close(fd);
        *error = "larger than " + SizeText(limit);
        return nullptr;
    }
    // From here the stream owns the descriptor, and the caller's fclose closes both. If fdopen
    // fails, the descriptor is still ours to close.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        *error = std::string("cannot be read (") + std::strerror(errno) + ")";
        ::close(fd);
    }
    return f;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error) {
    if (path == "-") {
        std::cout.write(bytes.data(), std::streamsize(bytes.size()));
        if (std::cout.flush()) return true;
        *error = "standard output: cannot be written";
        return false;
    }
    std::string why;
    const int fd = OpenRegular(path, O_WRONLY | O_CREAT, &why);
    if (fd < 0) {
        *error = path + ": " + why;
        return false;
    }
    // Emptied only now, after OpenRegular has accepted the file, which is why O_TRUNC is not among
    // the open flags.
    bool ok = ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        // write may take less than it was given: if 65536 of 100000 bytes go out, the next round
        // offers the remaining 34464.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            ok = false;
        else
            done += std::size_t(put);
    }
    // Saved before close, which may change errno.
    if (!ok) why = std::strerror(errno);
    // Some file systems report a failed write only at close, so this counts as a failure too,
    // unless an earlier reason is already held.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) *error = path + ": cannot be written (" + why + ")";
    return ok;
}

} // namespace rdr
