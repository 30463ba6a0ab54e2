// RenderFile.h - the render-file reader: one 100000-byte buffer over the one open render file,
// read strictly forward, repositioned only by SetStartIndex.
#pragma once

#include "platform/Types.h"

#include <cstdio>
#include <string>

constexpr int kRenderBufferSize = 100000;
constexpr WORD kPlainFormat = 0x0031;
constexpr WORD kPressureFormat = 0x0030;
constexpr int kPictureHeaderSize = 14;
constexpr int kPaletteBlockSize = 1032;

// A point is two 16-bit words, x and y in picture coordinates 0 to kMaxCoordinate (a larger one
// is drawn at 0). In the pressure format the x word's top four bits carry the point's pressure.
constexpr int kPointSize = 4;
constexpr WORD kMaxCoordinate = 1024;
constexpr int kPressureShift = 12;
constexpr int kMaxPressure = 15;
constexpr WORD kCoordinateMask = 0x0FFF;

extern std::FILE* renderFile;
extern BYTE buff[kRenderBufferSize];
extern int buffIndex;
extern int iFileIndex;
extern int iFileLength;
extern bool bPressureFormat;

// Opens the render file read-only (closing the one before) and takes its length into
// iFileLength. The reader is positioned by SetStartIndex afterwards.
bool OpenRenderFile(const std::string& path);
void SetStartIndex(int pos);
// n is 0 to kRenderBufferSize; any other n answers false and copies nothing.
bool ReadRenderData(void* dest, int n);
void ReadFormatWord();
// Closes renderFile if open.
void CloseRenderFile();

void ResetRenderFileGlobals();
