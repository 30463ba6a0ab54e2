// RenderFile.cpp - the render-file reader.
//
// Bytes the file does not hold read as zero: whenever a fill of the buffer comes up short, the
// rest of the buffer is cleared, so a read that runs past the end of the file gets zeros in its
// missing bytes rather than whatever an earlier chunk or drawing left there. A replay of a cut
// file is then the same whatever was played before it.
#include "playback/RenderFile.h"

#include "base/DebugLog.h"
#include "base/Globals.h"
#include "platform/system/Files.h"

#include <climits>
#include <cstring>

// The reader's globals with their initial values.
#define RENDER_FILE_GLOBALS(X)                                                                     \
    X(std::FILE*, renderFile, nullptr)                                                             \
    X(BYTE[kRenderBufferSize], buff)                                                               \
    X(int, buffIndex, 0)                                                                           \
    X(int, iFileIndex, 0)                                                                          \
    X(int, iFileLength, 0)                                                                         \
    X(bool, bPressureFormat, false)
RENDER_FILE_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

// Room above the longest length for one more read, so that iFileIndex never overflows.
constexpr long kMaxFileLength = INT_MAX - kRenderBufferSize;

// Reads the next chunk into buff; false when it came up short.
bool FillBuffer() {
    std::size_t got = 0;
    if (renderFile) got = std::fread(buff, 1, kRenderBufferSize, renderFile);
    if (got < std::size_t(kRenderBufferSize)) std::memset(buff + got, 0, kRenderBufferSize - got);
    return got == std::size_t(kRenderBufferSize);
}

} // namespace

bool OpenRenderFile(const std::string& path) {
    CloseRenderFile();
    iFileLength = 0;
    renderFile = files::Open(path, "rb");
    if (!renderFile) return false;
    const long length = files::Length(renderFile);
    iFileLength = int(length < 0 ? 0 : length > kMaxFileLength ? kMaxFileLength : length);
    return true;
}

void SetStartIndex(int pos) {
    DebugPrintF("\nSetStartIndex: %d\n", pos);
    iFileIndex = pos;
    buffIndex = 0;
    if (pos > 0 && renderFile) std::fseek(renderFile, pos, SEEK_SET);
    FillBuffer();
}

bool ReadRenderData(void* dest, int n) {
    if (iFileIndex >= iFileLength || n < 0 || n > kRenderBufferSize) return false;
    BYTE* out = static_cast<BYTE*>(dest);
    iFileIndex += n;
    if (buffIndex + n <= kRenderBufferSize) {
        std::memcpy(out, buff + buffIndex, std::size_t(n));
        buffIndex += n;
        return true;
    }
    const int left = kRenderBufferSize - buffIndex;
    const int over = buffIndex + n - kRenderBufferSize;
    if (left != 0) std::memcpy(out, buff + buffIndex, std::size_t(left));
    DebugPrintF("\nbuffIndex: %d exceeded: %d remaining: %d\n", buffIndex, over, left);
    if (!FillBuffer()) DebugPrint("Failed to read in data");
    std::memcpy(out + left, buff, std::size_t(over));
    buffIndex = over;
    return true;
}

void ReadFormatWord() {
    WORD word = 0;
    ReadRenderData(&word, 2);
    WORD skipped[2];
    if (word == kPlainFormat) {
        ReadRenderData(skipped, 2);
        bPressureFormat = false;
    } else if (word == kPressureFormat) {
        ReadRenderData(skipped, 2);
        ReadRenderData(skipped + 1, 2);
        bPressureFormat = true;
    }
}

void CloseRenderFile() {
    if (renderFile) std::fclose(renderFile);
    renderFile = nullptr;
}

void ResetRenderFileGlobals() {
    CloseRenderFile();
    RENDER_FILE_GLOBALS(VELLIUM_RESET_GLOBAL)
}
