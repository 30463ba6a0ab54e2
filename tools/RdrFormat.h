// RdrFormat.h - render files as the player reads them, and their text form.
//
// Parse splits any bytes into the pieces the player reads in turn: the preamble, the picture
// header, the palette block and the commands. What does not make a whole piece (a file cut short)
// is kept as raw bytes, so Serialize(Parse(b)) == b for every b.
//
// The text form has one directive per line ('#' starts a comment, a trailing '\' continues a
// line); each directive stands for the bytes it writes, in order:
//
//   format plain | pressure | WORD [rest=HEX]        the preamble
//   header WIDTH HEIGHT [lead=HEX] [tail=HEX]        the 14-byte picture header
//   palette cube                                     the 3-3-2 colour cube, version 0x300
//   palette [version=N] [entries=N] [tail=HEX]       the palette block, followed by rows
//     INDEX: RRGGBB RRGGBBFF ...                     entries from INDEX on (hex); flags optional
//   color SLOT RRGGBB [pad=N]                        opcode 0 (pad: bits 24 to 27 of the word)
//   brush soft | darken | smudge | texture | N       opcode 1
//   stroke [count=N] X,Y X,Y@P ...                   opcode 2; @P sets the top 4 bits of x
//   pensize N                                        opcode 3
//   fill [N]                                         opcode 4
//   density N                                        opcode 5
//   op N                                             an opcode word alone
//   raw HEX ...                                      bytes as they are
//
// Disassemble writes the text of a document with notes on what the player ignores or clamps;
// Assemble reads it back, and Serialize(Assemble(Disassemble(Parse(b)))) == b for every b.
#pragma once

#include "platform/Types.h"
#include "playback/Commands.h"
#include "playback/RenderFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rdr {

// The x and y words of a point as stored.
struct Point {
    WORD x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The format word and the rest of the preamble: 2 bytes (plain), 4 (pressure) or none.
struct Preamble {
    WORD word = 0;
    std::string rest;
    friend bool operator==(const Preamble&, const Preamble&) = default;
};

struct Header {
    std::array<BYTE, 2> lead{};
    WORD width = 0, height = 0;
    std::array<BYTE, 8> tail{};
    friend bool operator==(const Header&, const Header&) = default;
};

// The 1032-byte block: version, entry count, 256 entries of red, green, blue, flags, 4 more bytes.
struct Palette {
    WORD version = 0x300;
    WORD entries = 256;
    std::array<std::array<BYTE, 4>, 256> colours{};
    std::array<BYTE, 4> tail{};
    friend bool operator==(const Palette&, const Palette&) = default;
};
Palette CubePalette();

// Opcodes 0, 1, 3, 4 and 5 with their 32-bit operand.
struct Command {
    WORD opcode = 0;
    DWORD operand = 0;
    friend bool operator==(const Command&, const Command&) = default;
};

// The count word and the points that follow it: the first point, then as many of the count - 1
// further points as the bytes hold.
struct Stroke {
    LONG count = 0;
    std::vector<Point> points;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// An opcode word without operands.
struct Opcode {
    WORD opcode = 0;
    friend bool operator==(const Opcode&, const Opcode&) = default;
};

struct Raw {
    std::string bytes;
    friend bool operator==(const Raw&, const Raw&) = default;
};

using Piece = std::variant<Preamble, Header, Palette, Command, Stroke, Opcode, Raw>;

struct Item {
    std::size_t offset = 0; // in the file; Serialize ignores it
    Piece piece;
};

// The pieces of a document in order. They are kept as the bytes they write, with where each one
// starts and what kind it is, and decoded when asked for: a parsed file costs five bytes a piece
// beside its own bytes, however many pieces it holds (a stroke's points or a palette are never
// held twice). Reading gives Items by value.
class Items {
  public:
    class Iterator {
      public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        Iterator(const Items* items, std::size_t i) : items_(items), i_(i) {}
        Item operator*() const { return (*items_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

      private:
        const Items* items_;
        std::size_t i_;
    };

    std::size_t size() const { return kinds_.size(); }
    bool empty() const { return kinds_.empty(); }
    Item operator[](std::size_t i) const;
    Item back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }
    // Appends the piece's bytes; the item's offset is where they land, whatever it says.
    void push_back(const Item& item);
    // What the pieces write, one after the other.
    const std::string& Bytes() const { return bytes_; }

  private:
    friend struct Document Parse(std::string_view bytes);
    std::string bytes_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint8_t> kinds_; // Piece::index()
};

struct Document {
    Items items;
};

Document Parse(std::string_view bytes);
std::string Serialize(const Document& doc);
// The number of bytes an item writes.
std::size_t ItemSize(const Piece& piece);
// Points announced by a stroke's count word (one at least) and whether the file holds them all.
long long AnnouncedPoints(const Stroke& s);
bool IsCut(const Stroke& s);

// What the player ignores, clamps or cannot read whole, found by walking a document as the
// player would replay it as the first drawing of a run.
enum class WarningKind {
    UnknownFormat,
    CutFile,
    CutStroke,
    CoordinateAbove1024,
    UnknownOpcode,
    PenSizeClamped,
    DensityZero,
    DensityOne,
    SlotIgnored,
    BrushPaintsNothing,
    PlainPressureBits,
    UnsetTextureColour,
};
constexpr std::size_t kWarningKinds = std::size_t(WarningKind::UnsetTextureColour) + 1;
constexpr std::size_t kMaxWarningsPerKind = 100;
struct Warning {
    WarningKind kind;
    std::size_t offset;
    std::string message;
};

struct Summary {
    bool hasPreamble = false, hasHeader = false, hasPalette = false;
    WORD formatWord = 0;
    bool pressure = false;
    int width = 0, height = 0;
    WORD paletteVersion = 0, paletteEntries = 0;
    int distinctColours = 0;
    std::size_t fileSize = 0;
    std::size_t streamOffset = 0; // where the commands begin (the file size when they do not)
    // Commands by opcode 0 to 5, then every other opcode; a command cut off by the end of the
    // file counts too.
    std::array<std::size_t, kOpcodeCount + 1> counts{};
    std::size_t strokes = 0, points = 0, segments = 0;
    bool hasBox = false;
    int left = 0, top = 0, right = 0, bottom = 0; // pen positions of drawn segments, inclusive
    // The first kMaxWarningsPerKind warnings of each kind, in file order, and how many of each
    // kind there are in all (Disassemble notes every one).
    std::vector<Warning> warnings;
    std::array<std::size_t, kWarningKinds> warningCounts{};
    std::size_t Warnings() const;

    std::size_t Commands() const;
    // Preamble, header and palette are whole and the format word is known. The player plays
    // any file; of one that is not whole it reads the header at offset 2 (an unknown format
    // word) or zeros for what is missing, as the warnings tell.
    bool Whole() const;
};
Summary Analyse(const Document& doc);

const char* FormatName(WORD formatWord); // "plain", "pressure" or "unknown"
const char* BrushName(LONG type);        // "soft" ... "texture", or null

std::string Disassemble(const Document& doc, const std::string& name);

struct TextError {
    int line = 0, column = 0;
    std::string message;
};
// Answers false and fills `error` (1-based line and column) on bad text.
bool Assemble(std::string_view text, Document* out, TextError* error);

} // namespace rdr
