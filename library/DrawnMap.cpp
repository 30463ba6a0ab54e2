// DrawnMap.cpp - the drawn map (Random.lst) and the choice of the next drawing.
//
// Random.lst: a 32-bit record count, then per record the name's length (one byte below 255; else
// 0xFF and 16 bits below 65534; else 0xFF, 0xFFFF and 32 bits), the name's bytes and a 32-bit
// drawn flag, all little-endian. A 16-bit length of 0xFFFE marks a name of UTF-16 characters
// whose length follows in one of the same three forms; it is read, never written.
#include "library/FileList.h"

#include "base/DebugLog.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"

#include <unordered_set>

namespace {

// The shortest record: a one-byte length of 0, no name, the flag.
constexpr std::uint64_t kMinRecordSize = 1 + 4;
// A length below kByteEscape is its one byte; the byte kByteEscape says that 16 bits follow, and
// those 16 bits as kWordEscape that 32 bits follow; as kWideMarker, that the name is UTF-16.
constexpr std::uint32_t kByteEscape = 0xFF;
constexpr std::uint32_t kWordEscape = 0xFFFF;
constexpr std::uint32_t kWideMarker = 0xFFFE;
constexpr std::uint64_t kRandMax = crt::kRandMax;

// Reads forward through a file, never past the length it had when opened.
class Reader {
  public:
    explicit Reader(std::FILE* f) : file_(f) {
        const long start = std::ftell(f);
        if (start >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
            const long end = std::ftell(f);
            if (end >= start) left_ = std::uint64_t(end - start);
        }
        std::fseek(f, start < 0 ? 0 : start, SEEK_SET);
    }
    std::uint64_t Left() const { return left_; }
    bool Bytes(void* out, std::uint64_t n) {
        if (n > left_ || std::fread(out, 1, std::size_t(n), file_) != n) return false;
        left_ -= n;
        return true;
    }
    bool U8(std::uint32_t* v) {
        BYTE b[1];
        if (!Bytes(b, 1)) return false;
        *v = b[0];
        return true;
    }
    bool U16(std::uint32_t* v) {
        BYTE b[2];
        if (!Bytes(b, 2)) return false;
        *v = b[0] | std::uint32_t(b[1]) << 8;
        return true;
    }
    bool U32(std::uint32_t* v) {
        BYTE b[4];
        if (!Bytes(b, 4)) return false;
        *v =
            b[0] | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        return true;
    }

  private:
    std::FILE* file_;
    std::uint64_t left_ = 0;
};

// The length of a name; `wide` tells whether it counts UTF-16 characters.
bool ReadLength(Reader& in, std::uint32_t* length, bool* wide) {
    *wide = false;
    if (!in.U8(length)) return false;
    if (*length < kByteEscape) return true;
    if (!in.U16(length)) return false;
    if (*length == kWideMarker) {
        *wide = true;
        if (!in.U8(length)) return false;
        if (*length < kByteEscape) return true;
        if (!in.U16(length)) return false;
    }
    if (*length < kWordEscape) return true;
    return in.U32(length);
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16 little-endian to UTF-8; an unpaired surrogate becomes '?'.
std::string FromUtf16(const std::string& bytes) {
    std::string out;
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return std::uint32_t(BYTE(bytes[2 * i])) | std::uint32_t(BYTE(bytes[2 * i + 1])) << 8;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            out += '?';
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

void PutLength(std::string& out, std::size_t length) {
    if (length < kByteEscape) {
        out += char(length);
    } else if (length < kWideMarker) {
        out += char(kByteEscape);
        out += char(length);
        out += char(length >> 8);
    } else {
        out += char(kByteEscape);
        out += char(kWordEscape);
        out += char(kWordEscape >> 8);
        PutU32(out, std::uint32_t(length));
    }
}

// A position from 0 to n - 1 as the saver has always drawn it: r from the generator, less one
// when positive, divided by 32767 / n, and 0 when that falls on n. Above 32767 drawings that step
// would be 0, so two draws make a 30-bit r and the same rule runs over 2^30 - 1.
LONG RandomIndex(std::size_t n) {
    const bool wide = n > kRandMax;
    std::uint64_t r = std::uint64_t(crt::rand());
    if (wide) r = r << 15 | std::uint64_t(crt::rand());
    const std::uint64_t range = wide ? (std::uint64_t(1) << 30) - 1 : kRandMax;
    if (r > 0) --r;
    const std::uint64_t step = range / n;
    std::uint64_t i = r / step;
    if (i >= n) i = 0;
    return LONG(i);
}

} // namespace

bool ReadDrawnMap(std::FILE* file, std::vector<CDrawn>& array) {
    Reader in(file);
    std::uint32_t count = 0;
    if (!in.U32(&count) || count > in.Left() / kMinRecordSize) return false;
    std::vector<CDrawn> loaded;
    loaded.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0, drawn = 0;
        bool wide = false;
        if (!ReadLength(in, &length, &wide)) return false;
        const std::uint64_t size = wide ? 2 * std::uint64_t(length) : length;
        if (size > in.Left()) return false;
        std::string name(std::size_t(size), '\0');
        if (!in.Bytes(name.data(), size) || !in.U32(&drawn)) return false;
        loaded.emplace_back(wide ? FromUtf16(name) : std::move(name), drawn ? TRUE : FALSE);
    }
    array = std::move(loaded);
    return true;
}

bool WriteDrawnMap(std::FILE* file, const std::vector<CDrawn>& array) {
    std::string out;
    PutU32(out, std::uint32_t(array.size()));
    for (const CDrawn& d : array) {
        PutLength(out, d.strPath.size());
        out += d.strPath;
        PutU32(out, d.bDrawn ? 1 : 0);
    }
    return files::Write(out.data(), 1, out.size(), file) == out.size();
}

void CFileList::CreateDrawnArray() {
    DebugPrint("In CreateDrawnArray\n");
    delete DrawnArray;
    DrawnArray = new std::vector<CDrawn>;
    DrawnArray->reserve(pCurrentList->size());
    for (const std::string& entry : *pCurrentList) {
        // The lists hold catalogue names already: lower case but for a case-only clash.
        DrawnArray->emplace_back(entry, FALSE);
        DebugPrintF("  %s\n", DrawnArray->back().strPath.c_str());
    }
    std::vector<CDrawn> loaded;
    if (ArchiveDrawnArray(loaded, false)) {
        // One pass over the map instead of a SetDrawn per loaded name: same flags, linear time.
        std::unordered_set<std::string> drawn;
        for (const CDrawn& d : loaded) {
            if (!d.bDrawn) continue;
            DebugPrintF("  %s Drawn\n", d.strPath.c_str());
            drawn.insert(d.strPath);
        }
        for (CDrawn& d : *DrawnArray)
            if (drawn.count(d.strPath)) d.bDrawn = TRUE;
    }
    DumpDrawnMap();
    ClearIfAllDrawn();
    DebugPrint("Out CreateDrawnMap\n");
}

bool CFileList::ArchiveDrawnArray(std::vector<CDrawn>& array, bool store) {
    const std::string path = strDataPath + kDrawnMapFile;
    if (store) {
        files::AtomicFile out(path);
        if (!out.Get() || !WriteDrawnMap(out.Get(), array)) return false;
        return out.Commit();
    }
    std::FILE* in = files::Open(path, "rb");
    if (!in) return false;
    const bool read = ReadDrawnMap(in, array);
    std::fclose(in);
    return read;
}

std::string CFileList::GetNextDrawing(bool random) {
    const std::size_t n = pCurrentList->size();
    if (n == 0) return strDataPath + kSplashDrawing;
    std::string name;
    if (random) {
        ClearIfAllDrawn();
        const LONG start = RandomIndex(n);
        RenderIndex = start;
        if (IsDrawn(start)) {
            for (;;) {
                if (++RenderIndex >= LONG(n)) RenderIndex = 0;
                if (RenderIndex == start) {
                    DebugPrint("Somethings wrong!!!\n");
                    break;
                }
                if (!IsDrawn(RenderIndex)) break;
            }
        }
        name = std::size_t(RenderIndex) < DrawnArray->size() ? (*DrawnArray)[RenderIndex].strPath
                                                             : (*pCurrentList)[RenderIndex];
    } else {
        if (++RenderIndex >= LONG(n)) RenderIndex = 0;
        name = (*pCurrentList)[RenderIndex];
    }
    strLastDrawing = name;
    const std::string path = strDataPath + name;
    SetDrawn(name, true);
    DebugPrintF("strPath = %s\n", path.c_str());
    DebugPrintF("##### RenderIndex: %d\n", int(RenderIndex));
    return path;
}

void CFileList::SetRenderIndex(std::string& path) {
    path = CatalogueName("", path);
    RenderIndex = 0;
    // Names that differ only in case all match without case; the one spelled as the path's
    // name wins.
    const std::string lower = ToLowerName(path);
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t match = DrawnArray->size();
    for (std::size_t i = 0; i < DrawnArray->size(); ++i) {
        const std::string& strPath = (*DrawnArray)[i].strPath;
        if (ToLowerName(strDataPath + strPath) != lower) continue;
        if (match == DrawnArray->size()) match = i;
        if (strPath == name) {
            match = i;
            break;
        }
    }
    if (match == DrawnArray->size()) {
        DebugPrint("SetRenderIndex - Could not locate drawing!\n");
        return;
    }
    const std::string strPath = (*DrawnArray)[match].strPath;
    RenderIndex = LONG(match);
    strLastDrawing = strPath;
    SetDrawn(strPath, true);
    DebugPrintF("Setting index to %d\n", int(match));
}

void CFileList::ClearIfAllDrawn() {
    for (const CDrawn& d : *DrawnArray) {
        if (!d.bDrawn) {
            DebugPrintF("%s not drawn!\n", d.strPath.c_str());
            return;
        }
    }
    DebugPrint("#### Clearing the DrawnArray\n");
    for (CDrawn& d : *DrawnArray)
        d.bDrawn = FALSE;
    SetDrawn(strLastDrawing, true);
}

void CFileList::SetDrawn(const std::string& name, bool value) {
    for (CDrawn& d : *DrawnArray)
        if (d.strPath == name) d.bDrawn = value ? TRUE : FALSE;
}

bool CFileList::IsDrawn(int index) const {
    return index >= 0 && std::size_t(index) < DrawnArray->size() && (*DrawnArray)[index].bDrawn;
}

void CFileList::DumpDrawnMap() {
    DebugPrint("Dumping drawn map...\n");
    for (const CDrawn& d : *DrawnArray)
        DebugPrintF("Rdr: %s bDrawn: %d\n", d.strPath.c_str(), d.bDrawn ? 1 : 0);
}
