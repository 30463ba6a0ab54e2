// RdrFormat.cpp - splitting render files into the pieces the player reads, what it makes of them,
// and the text form in both directions.
#include "tools/RdrFormat.h"

#include "platform/graphics/Pixels.h"
#include "playback/Commands.h"
#include "playback/RenderFile.h"
#include "tools/FileIo.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

namespace rdr {
namespace {

constexpr std::size_t kCommandSize = 6;     // opcode and 32-bit operand
// 2 + 4 + 4 bytes. The first point is there whatever the count says, so no whole stroke is shorter
// than this.
constexpr std::size_t kStrokeHeadSize = 10; // opcode, count and the first point
constexpr int kPointsPerLine = 8;
constexpr std::size_t kRawPerLine = 16;
// The kinds of piece, as Piece::index() numbers them.
enum : std::uint8_t {
    kPreambleKind,
    kHeaderKind,
    kPaletteKind,
    kCommandKind,
    kStrokeKind,
    kOpcodeKind,
    kRawKind
};
// Parse stores these constants in kinds_ while push_back stores Piece::index(), so both must
// number the types alike. Reordering Piece means reordering the enum; the assertion pins the
// first, the fifth and the last.
static_assert(std::is_same_v<std::variant_alternative_t<kPreambleKind, Piece>, Preamble> &&
              std::is_same_v<std::variant_alternative_t<kStrokeKind, Piece>, Stroke> &&
              std::is_same_v<std::variant_alternative_t<kRawKind, Piece>, Raw>);
// A piece's offset is held in 32 bits.
constexpr std::size_t kMaxDocumentSize = 0xFFFFFFFF;

// Low byte first: 34 12 reads as 0x1234. The casts keep a byte from 0x80 up from being
// sign-extended where char is signed. The caller must make sure that two bytes are there.
WORD Word(std::string_view b, std::size_t at) {
    return WORD(BYTE(b[at]) | (BYTE(b[at + 1]) << 8));
}
DWORD Dword(std::string_view b, std::size_t at) {
    return DWORD(Word(b, at)) | (DWORD(Word(b, at + 2)) << 16);
}
void PutWord(std::string& out, WORD w) {
    out += char(w & 0xFF);
    out += char(w >> 8);
}
void PutDword(std::string& out, DWORD d) {
    PutWord(out, WORD(d & 0xFFFF));
    PutWord(out, WORD(d >> 16));
}

// Zero also serves as the mark of an unknown format: Whole, Walk and Disassemble test for it, so a
// new known format needs a rest of its own or another test there.
std::size_t RestSize(WORD formatWord) {
    return formatWord == kPlainFormat ? 2 : formatWord == kPressureFormat ? 4 : 0;
}

// Joins the call operators of several lambdas into one object, so that std::visit picks the lambda
// by the type of the piece. A type that no lambda accepts is a compile error, which shows the
// places to extend when Piece grows.
template <class... F> struct Overload : F... { using F::operator()...; };
// Spelled out for clang 14, which deduces no aggregate's arguments (the fuzz build uses it).
template <class... F> Overload(F...) -> Overload<F...>;

// Results are cut at 255 characters. An error message that quotes a very long token is therefore
// shortened, not refused.
std::string Format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string Hex(std::string_view bytes, const char* separator = "") {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += separator;
        out += Format("%02x", unsigned(BYTE(bytes[i])));
    }
    return out;
}
template <std::size_t N> std::string Hex(const std::array<BYTE, N>& a) {
    return Hex(std::string_view(reinterpret_cast<const char*>(a.data()), N));
}
template <std::size_t N> bool AllZero(const std::array<BYTE, N>& a) {
    return std::all_of(a.begin(), a.end(), [](BYTE b) { return b == 0; });
}
bool AllZero(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == 0; });
}

const char* CommandName(WORD opcode) {
    return opcode < kOpcodeCount ? kCommandNames[opcode] : "unknown";
}

} // namespace

Palette CubePalette() {
    Palette p;
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = px::CubeEntry(i);
        p.colours[std::size_t(i)] = {e.peRed, e.peGreen, e.peBlue, e.peFlags};
    }
    return p;
}

// The count includes the first point, which is read even when the count is zero or negative: 5
// gives 5, while 1, 0 and -7 give 1. Working in long long keeps the subtraction from overflowing
// at the smallest LONG.
long long AnnouncedPoints(const Stroke& s) {
    return 1 + std::max<long long>(s.count - 1LL, 0);
}

// Also true for a stroke assembled with a count= larger than the number of points it lists.
bool IsCut(const Stroke& s) {
    return (long long)s.points.size() < AnnouncedPoints(s);
}

// Splits the bytes without rejecting damage: whatever does not form a whole piece becomes one Raw
// at the end, so the pieces laid end to end are the input again. Only offsets and kinds are noted
// here; the fields are decoded by Items::operator[] when an item is asked for.
Document Parse(std::string_view b) {
    Document d;
    Items& items = d.items;
    items.bytes_.assign(b);
    std::size_t pos = 0;
    // Records where the piece starts, then moves pos past it. The size itself is not stored, since
    // the next offset or the end of the bytes gives it.
    auto add = [&](std::size_t kind, std::size_t size) {
        items.offsets_.push_back(std::uint32_t(pos));
        items.kinds_.push_back(std::uint8_t(kind));
        pos += size;
    };
    // Adds no Raw when the bytes end exactly at a piece boundary; Walk relies on that to tell the
    // two ways a head can be short.
    auto finish = [&]() {
        if (pos < b.size()) add(kRawKind, b.size() - pos);
        return d;
    };
    if (b.size() > kMaxDocumentSize) throw std::length_error("a render file of more than 4 GiB");
    // The first test must come first, as Word reads two bytes. An unknown format word has a rest
    // of 0, so its preamble is the word alone and the header is taken from offset 2.
    if (b.size() < 2 || b.size() < 2 + RestSize(Word(b, 0))) return finish();
    add(kPreambleKind, 2 + RestSize(Word(b, 0)));
    if (b.size() - pos < std::size_t(kPictureHeaderSize)) return finish();
    add(kHeaderKind, kPictureHeaderSize);
    if (b.size() - pos < std::size_t(kPaletteBlockSize)) return finish();
    add(kPaletteKind, kPaletteBlockSize);

    // Every round either stops or takes at least two bytes, so the loop ends. A single byte left
    // over goes to finish.
    while (b.size() - pos >= 2) {
        const std::size_t left = b.size() - pos;
        const WORD opcode = Word(b, pos);
        if (opcode == OP_STROKE) {
            if (left < kStrokeHeadSize) break;
            const long long more = AnnouncedPoints(Stroke{LONG(Dword(b, pos + 2)), {}}) - 1;
            // Counts the whole points that fit after the first. With a count of 5 and 24 bytes
            // left, 4 more are wanted and (24 - 10) / 4 = 3 are held, so the stroke is cut: it
            // takes 10 + 12 = 22 bytes and the last 2 become Raw.
            const long long held = (long long)((left - kStrokeHeadSize) / kPointSize);
            const bool cut = held < more;
            add(kStrokeKind, kStrokeHeadSize + kPointSize * std::size_t(std::min(more, held)));
            // At most three bytes can remain here, and they belong to the unfinished point. Going
            // on would read them as an opcode.
            if (cut) break;
        } else if (opcode <= OP_SETDENSITY) {
            if (left < kCommandSize) break;
            add(kCommandKind, kCommandSize);
        } else {
            // An unknown opcode has no operand as far as the player is concerned, so the very next
            // word is tried as an opcode.
            add(kOpcodeKind, 2);
        }
    }
    return finish();
}

// Decodes the item afresh on each call and returns it by value, so changing the result does not
// change the document. The index is not checked. The view points into bytes_, and each piece
// copies what it needs from it.
Item Items::operator[](std::size_t i) const {
    const std::size_t at = offsets_[i];
    const std::size_t size = (i + 1 < offsets_.size() ? offsets_[i + 1] : bytes_.size()) - at;
    const std::string_view b = std::string_view(bytes_).substr(at, size);
    Item item{at, Raw{}};
    switch (kinds_[i]) {
    case kPreambleKind:
        item.piece = Preamble{Word(b, 0), std::string(b.substr(2))};
        break;
    case kHeaderKind: {
        Header h;
        std::copy_n(b.begin(), 2, h.lead.begin());
        h.width = Word(b, 2);
        h.height = Word(b, 4);
        std::copy_n(b.begin() + 6, 8, h.tail.begin());
        item.piece = h;
        break;
    }
    case kPaletteKind: {
        Palette p;
        p.version = Word(b, 0);
        p.entries = Word(b, 2);
        // 256 entries of four bytes fill offsets 4 to 1027 of the block, which puts the tail at
        // 1028.
        for (std::size_t k = 0; k < 256; ++k)
            std::copy_n(b.begin() + long(4 + 4 * k), 4, p.colours[k].begin());
        std::copy_n(b.begin() + 1028, 4, p.tail.begin());
        item.piece = p;
        break;
    }
    case kCommandKind:
        item.piece = Command{Word(b, 0), Dword(b, 2)};
        break;
    case kStrokeKind: {
        Stroke s;
        // The count is kept as the file has it, even when it disagrees with the points that
        // follow, so that the stroke can be written back unchanged.
        s.count = LONG(Dword(b, 2));
        // The size covers opcode, count and all points, the first included: 22 bytes hold (22 - 6)
        // / 4 = 4 points.
        s.points.resize((size - 6) / kPointSize);
        for (std::size_t k = 0; k < s.points.size(); ++k)
            s.points[k] = Point{Word(b, 6 + 4 * k), Word(b, 8 + 4 * k)};
        item.piece = std::move(s);
        break;
    }
    case kOpcodeKind:
        item.piece = Opcode{Word(b, 0)};
        break;
    default:
        item.piece = Raw{std::string(b)};
        break;
    }
    return item;
}

// Encodes the piece at the end of bytes_. The offset inside the item is not looked at; the one
// recorded is the current length. The size check comes before the first byte is written, so a
// refused item leaves the bytes as they were.
void Items::push_back(const Item& item) {
    const std::size_t at = bytes_.size();
    if (at + ItemSize(item.piece) > kMaxDocumentSize)
        throw std::length_error("a render file of more than 4 GiB");
    std::visit(Overload{
                   [&](const Preamble& p) {
                       PutWord(bytes_, p.word);
                       bytes_ += p.rest;
                   },
                   [&](const Header& h) {
                       bytes_.append(h.lead.begin(), h.lead.end());
                       PutWord(bytes_, h.width);
                       PutWord(bytes_, h.height);
                       bytes_.append(h.tail.begin(), h.tail.end());
                   },
                   [&](const Palette& p) {
                       PutWord(bytes_, p.version);
                       PutWord(bytes_, p.entries);
                       for (const auto& c : p.colours)
                           bytes_.append(c.begin(), c.end());
                       bytes_.append(p.tail.begin(), p.tail.end());
                   },
                   [&](const Command& c) {
                       PutWord(bytes_, c.opcode);
                       PutDword(bytes_, c.operand);
                   },
                   [&](const Stroke& s) {
                       PutWord(bytes_, OP_STROKE);
                       // Writes the stored count and not points.size(), so a cut stroke keeps the
                       // count it announced.
                       PutDword(bytes_, DWORD(s.count));
                       for (const Point& p : s.points) {
                           PutWord(bytes_, p.x);
                           PutWord(bytes_, p.y);
                       }
                   },
                   [&](const Opcode& o) { PutWord(bytes_, o.opcode); },
                   [&](const Raw& r) { bytes_ += r.bytes; },
               },
               item.piece);
    offsets_.push_back(std::uint32_t(at));
    // operator[] decodes by this number, so it must agree with the enum at the top.
    kinds_.push_back(std::uint8_t(item.piece.index()));
}

// Must equal the number of bytes push_back writes for the same piece: the Assembler derives
// offsets and its size limit from it, and push_back its own limit.
std::size_t ItemSize(const Piece& piece) {
    return std::visit(Overload{
                          [](const Preamble& p) { return 2 + p.rest.size(); },
                          [](const Header&) { return std::size_t(kPictureHeaderSize); },
                          [](const Palette&) { return std::size_t(kPaletteBlockSize); },
                          [](const Command&) { return kCommandSize; },
                          [](const Stroke& s) { return 6 + kPointSize * s.points.size(); },
                          [](const Opcode&) { return std::size_t(2); },
                          [](const Raw& r) { return r.bytes.size(); },
                      },
                      piece);
}

// The items hold the encoded bytes themselves, so nothing is encoded here and a parsed file comes
// back byte for byte.
std::string Serialize(const Document& doc) {
    return doc.items.Bytes();
}

const char* FormatName(WORD formatWord) {
    if (formatWord == kPlainFormat) return "plain";
    if (formatWord == kPressureFormat) return "pressure";
    return "unknown";
}

const char* BrushName(LONG type) {
    switch (type) {
    case BRUSH_SOFT:
        return "soft";
    case BRUSH_DARKEN:
        return "darken";
    case BRUSH_SMUDGE:
        return "smudge";
    case BRUSH_TEXTURE:
        return "texture";
    default:
        return nullptr;
    }
}

// ---- What the player makes of it ----

std::size_t Summary::Commands() const {
    // Slot 6 is included, so unknown opcodes count as commands, and so does a last command that
    // the end of the file cuts short.
    std::size_t n = 0;
    for (std::size_t c : counts)
        n += c;
    return n;
}

bool Summary::Whole() const {
    return hasPalette && RestSize(formatWord) != 0;
}

namespace {

// Where a file that ends before its command stream ends, in which part, and what the player
// makes of the rest: its reader gives zeros for bytes past the end, and the header and palette
// it reads into start as zeros.
std::string CutText(const Summary& s) {
    // Tests the parts in file order, so the first one missing is the one the file ends in. For a
    // plain file the header is at 2 + 2 = 4 and the palette block 14 bytes later at 18, so a file
    // of 30 bytes ends inside the palette block.
    const std::size_t fileSize = s.fileSize;
    if (fileSize == 0)
        return "empty file: the player reads zeros for the format word, the picture header and "
               "the palette block";
    if (!s.hasPreamble)
        return Format("the file ends at byte %zu, inside the preamble at offset 0: the player "
                      "reads zeros for the rest of it, the picture header and the palette block",
                      fileSize);
    const std::size_t headerAt = 2 + RestSize(s.formatWord);
    if (!s.hasHeader)
        return Format("the file ends at byte %zu, inside the picture header (%d bytes from offset "
                      "%zu): the player reads zeros for the rest of it and the palette block",
                      fileSize, kPictureHeaderSize, headerAt);
    return Format("the file ends at byte %zu, inside the palette block (%d bytes from offset "
                  "%zu): the player reads zeros for the rest of it",
                  fileSize, kPaletteBlockSize, headerAt + kPictureHeaderSize);
}

} // namespace

namespace {

// The pen state the warnings depend on, as the first drawing of a run starts it.
struct Player {
    bool pressure = false;
    LONG brush = BRUSH_SOFT;
    bool slotSet[3] = {true, false, false}; // slot 0 is light grey on a new paper
    // Limits the texture warning to one per document, however many strokes follow.
    bool warnedTexture = false;
};

void AnalyseStroke(const Item& item, const Stroke& s, Player& player, Summary& sum) {
    auto warn = [&](WarningKind kind, std::string message) {
        sum.warnings.push_back(Warning{kind, item.offset, std::move(message)});
    };
    ++sum.counts[OP_STROKE];
    ++sum.strokes;
    sum.points += s.points.size();
    if (IsCut(s))
        warn(WarningKind::CutStroke,
             s.points.size() == 1
                 ? Format("stroke cut off: %lld points announced, 1 in the file; the player draws "
                          "from it to the point read last, where the stroke before ended (0,0 if "
                          "none), and stays there for the rest",
                          AnnouncedPoints(s))
                 : Format("stroke cut off: %lld points announced, %zu in the file; the player "
                          "repeats the last one for the rest",
                          AnnouncedPoints(s), s.points.size()));
    if (player.brush == BRUSH_TEXTURE && !player.warnedTexture && s.points.size() > 1 &&
        !(player.slotSet[1] && player.slotSet[2])) {
        player.warnedTexture = true;
        warn(WarningKind::UnsetTextureColour,
             "texture stroke before colour slots 1 and 2 are both set: an unset slot paints "
             "0xFFFFFFFF");
    }
    std::size_t above = 0, pressureBits = 0;
    auto bound = [&](WORD v) -> int {
        if (v <= kMaxCoordinate) return v;
        ++above;
        return 0;
    };
    auto include = [&](int x, int y) {
        if (!sum.hasBox) {
            sum.hasBox = true;
            sum.left = sum.right = x;
            sum.top = sum.bottom = y;
        }
        sum.left = std::min(sum.left, x);
        sum.right = std::max(sum.right, x);
        sum.top = std::min(sum.top, y);
        sum.bottom = std::max(sum.bottom, y);
    };
    if (s.points.size() < 2) return;
    int fromX = bound(s.points[0].x), fromY = bound(s.points[0].y);
    include(fromX, fromY);
    for (std::size_t i = 1; i < s.points.size(); ++i) {
        const Point& p = s.points[i];
        if (!player.pressure && (p.x >> kPressureShift)) ++pressureBits;
        const int x = bound(WORD(p.x & kCoordinateMask)), y = bound(p.y);
        include(x, y);
        ++sum.segments;
        fromX = x;
        fromY = y;
    }
    if (above)
        warn(WarningKind::CoordinateAbove1024,
             Format("%zu coordinate%s above 1024: drawn at 0", above, above == 1 ? "" : "s"));
    if (pressureBits)
        warn(WarningKind::PlainPressureBits,
             Format("%zu point%s with pressure bits in a plain file: ignored", pressureBits,
                    pressureBits == 1 ? "" : "s"));
}

void AnalyseCommand(const Item& item, const Command& c, Player& player, Summary& sum) {
    auto warn = [&](WarningKind kind, std::string message) {
        sum.warnings.push_back(Warning{kind, item.offset, std::move(message)});
    };
    ++sum.counts[std::min<std::size_t>(c.opcode, kOpcodeCount)];
    const LONG value = LONG(c.operand);
    switch (c.opcode) {
    case OP_SETCOLOR: {
        const unsigned slot = c.operand >> kColourSlotShift;
        if (slot > 2)
            warn(WarningKind::SlotIgnored,
                 Format("colour word 0x%08X selects slot %u: ignored", unsigned(c.operand), slot));
        else
            player.slotSet[slot] = true;
        break;
    }
    case OP_SETBRUSH:
        player.brush = value;
        if (!BrushName(value))
            warn(WarningKind::BrushPaintsNothing,
                 Format("brush type %d: strokes move the hand and paint nothing", int(value)));
        break;
    case OP_SETPENSIZE:
        if (value < 0 || value > kMaxPenSize)
            warn(WarningKind::PenSizeClamped,
                 Format("pen size %d outside 0..%d: clamped to %d", int(value), kMaxPenSize,
                        ClampPenSize(int(value))));
        break;
    case OP_SETDENSITY:
        if (value == 0)
            warn(WarningKind::DensityZero,
                 "density 0: read as 1, so soft, darken and texture strokes paint nothing");
        else if (value == 1)
            warn(WarningKind::DensityOne, "density 1: soft, darken and texture strokes paint "
                                          "nothing");
        break;
    default:
        break;
    }
}

// The reader gives zeros for the bytes of a read that runs past the end of the file; a read that
// starts at the end gives nothing, and the operand it was for keeps the value read last.
void AnalyseCut(const Item& item, const Raw& r, bool afterCutStroke, Summary& sum) {
    auto warn = [&](std::string message) {
        sum.warnings.push_back(Warning{WarningKind::CutFile, item.offset, std::move(message)});
    };
    if (afterCutStroke) {
        warn("the file ends inside a point: the player reads zeros for the missing bytes of the "
             "word it ends in, and a word missing whole keeps the value read last");
        return;
    }
    const WORD opcode = BYTE(r.bytes[0]) | (r.bytes.size() < 2 ? 0 : BYTE(r.bytes[1]) << 8);
    ++sum.counts[std::min<std::size_t>(opcode, kOpcodeCount)];
    if (opcode == OP_STROKE) ++sum.strokes;
    if (r.bytes.size() < 2) {
        warn(Format("the file ends inside an opcode word: the player reads its missing byte as "
                    "zero, opcode %u, %s",
                    unsigned(opcode),
                    opcode <= OP_SETDENSITY ? "and runs it with the operands read last"
                                            : "which it ignores"));
        return;
    }
    if (opcode == OP_STROKE) {
        warn("the file ends inside the count or first point of a stroke command: the player reads "
             "zeros for the missing bytes of the word it ends in, and a word missing whole keeps "
             "the value read last");
        return;
    }
    warn(r.bytes.size() == 2
             ? Format("the file ends after the opcode of a %s command: the player runs it with "
                      "the operand read last",
                      CommandName(opcode))
             : Format("the file ends inside the operand of a %s command: the player reads zeros "
                      "for its missing bytes",
                      CommandName(opcode)));
}

} // namespace

namespace {

// Walks a document as the player would replay it, filling `sum` but for its warnings: each one
// goes to `warn` as soon as it is found, before `each` gets the item it belongs to, so that none
// has to be held for long.
void Walk(const Document& doc, Summary& sum, const std::function<void(Warning&&)>& warn,
          const std::function<void(const Item&)>& each) {
    Player player;
    bool inStream = false, cutStroke = false, headCut = false;
    sum.fileSize = doc.items.Bytes().size();
    sum.streamOffset = sum.fileSize;
    auto pass = [&] {
        for (Warning& w : sum.warnings)
            warn(std::move(w));
        sum.warnings.clear();
    };
    for (const Item& item : doc.items) {
        const bool afterCutStroke = cutStroke;
        const Stroke* stroke = std::get_if<Stroke>(&item.piece);
        cutStroke = stroke && IsCut(*stroke);
        std::visit(
            Overload{
                [&](const Preamble& p) {
                    sum.hasPreamble = true;
                    sum.formatWord = p.word;
                    player.pressure = p.word == kPressureFormat;
                    sum.pressure = player.pressure;
                    if (RestSize(p.word) == 0)
                        sum.warnings.push_back(Warning{
                            WarningKind::UnknownFormat, item.offset,
                            Format("unknown format word 0x%04X: the player keeps the previous "
                                   "drawing's format (plain for the first) and reads the header "
                                   "at offset 2",
                                   unsigned(p.word))});
                },
                [&](const Header& h) {
                    sum.hasHeader = true;
                    sum.width = h.width;
                    sum.height = h.height;
                },
                [&](const Palette& p) {
                    sum.hasPalette = true;
                    sum.paletteVersion = p.version;
                    sum.paletteEntries = p.entries;
                    std::set<unsigned> distinct;
                    for (const auto& c : p.colours)
                        distinct.insert(unsigned(c[0]) | (unsigned(c[1]) << 8) |
                                        (unsigned(c[2]) << 16));
                    sum.distinctColours = int(distinct.size());
                    sum.streamOffset = item.offset + kPaletteBlockSize;
                    inStream = true;
                },
                [&](const Command& c) { AnalyseCommand(item, c, player, sum); },
                [&](const Stroke& s) { AnalyseStroke(item, s, player, sum); },
                [&](const Opcode& o) {
                    ++sum.counts[kOpcodeCount];
                    sum.warnings.push_back(
                        Warning{WarningKind::UnknownOpcode, item.offset,
                                Format("unknown opcode %u: ignored", unsigned(o.opcode))});
                },
                [&](const Raw& r) {
                    if (inStream) {
                        AnalyseCut(item, r, afterCutStroke, sum);
                    } else {
                        headCut = true;
                        sum.warnings.push_back(
                            Warning{WarningKind::CutFile, item.offset, CutText(sum)});
                    }
                },
            },
            item.piece);
        pass();
        if (each) each(item);
    }
    if (!sum.hasPalette && !headCut)
        sum.warnings.push_back(Warning{WarningKind::CutFile, sum.fileSize, CutText(sum)});
    pass();
}

} // namespace

std::size_t Summary::Warnings() const {
    // Only Analyse fills warningCounts; Walk does not, so a Summary filled by Walk alone answers
    // 0.
    std::size_t n = 0;
    for (std::size_t c : warningCounts)
        n += c;
    return n;
}

// Counts every warning but keeps only the first kMaxWarningsPerKind of each kind, so a badly
// damaged file cannot fill memory with messages.
Summary Analyse(const Document& doc) {
    Summary sum;
    std::vector<Warning> kept;
    Walk(
        doc, sum,
        [&](Warning&& w) {
            // The comparison uses the count before this warning, so the limit is reached exactly.
            // The count goes up whether or not the warning is kept.
            if (sum.warningCounts[std::size_t(w.kind)]++ < kMaxWarningsPerKind)
                kept.push_back(std::move(w));
        },
        nullptr);
    // Has to wait until Walk is done, as Walk uses sum.warnings as its own short-lived store and
    // clears it.
    sum.warnings = std::move(kept);
    return sum;
}

// ---- Text: writing ----

namespace {

std::string PointText(const Point& p, bool first, bool pressure) {
    if (first) return Format("%u,%u", unsigned(p.x), unsigned(p.y));
    const unsigned bits = p.x >> kPressureShift;
    if (bits == 0 && !pressure) return Format("%u,%u", unsigned(p.x), unsigned(p.y));
    return Format("%u,%u@%u", unsigned(p.x & kCoordinateMask), unsigned(p.y), bits);
}

// The count is written only when it differs from the number of points, which is what
// StrokeDirective fills in by itself. One point with a count of 0 therefore needs "count=0" to
// survive the round trip.
void WriteStroke(std::string& out, const Stroke& s, bool pressure) {
    out += "stroke";
    if ((long long)s.points.size() != (long long)s.count) out += Format(" count=%d", int(s.count));
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        // Breaks the line before points 8, 16 and so on. The backslash makes Assemble join the
        // lines into one statement again.
        if (i && i % kPointsPerLine == 0) out += " \\\n   ";
        out += ' ';
        out += PointText(s.points[i], i == 0, pressure);
    }
    out += '\n';
}

// The short form stands for every field, so it is used only when the whole palette equals the
// cube. Otherwise all 256 entries are written, in 32 rows of eight.
void WritePalette(std::string& out, const Palette& p) {
    if (p == CubePalette()) {
        out += "palette cube\n";
        return;
    }
    out += Format("palette version=0x%04X entries=%u", unsigned(p.version), unsigned(p.entries));
    if (!AllZero(p.tail)) out += " tail=" + Hex(p.tail);
    out += '\n';
    for (std::size_t row = 0; row < 256; row += kPointsPerLine) {
        out += Format("  %02zx:", row);
        for (std::size_t i = row; i < row + kPointsPerLine; ++i) {
            const auto& c = p.colours[i];
            out += ' ';
            // Six digits stand for a fourth byte of zero; any other value needs all eight, or it
            // would be lost in the text.
            out += Hex(std::string_view(reinterpret_cast<const char*>(c.data()), c[3] ? 4 : 3));
        }
        out += '\n';
    }
}

void WriteCommand(std::string& out, const Command& c) {
    const LONG value = LONG(c.operand);
    switch (c.opcode) {
    case OP_SETCOLOR: {
        out += Format("color %u %02x%02x%02x", unsigned(c.operand >> kColourSlotShift),
                      unsigned(c.operand & 0xFF), unsigned((c.operand >> 8) & 0xFF),
                      unsigned((c.operand >> 16) & 0xFF));
        if (const unsigned pad = (c.operand >> 24) & 0xF) out += Format(" pad=%u", pad);
        break;
    }
    case OP_SETBRUSH:
        if (const char* name = BrushName(value))
            out += Format("brush %s", name);
        else
            out += Format("brush %d", int(value));
        break;
    case OP_SETPENSIZE:
        out += Format("pensize %d", int(value));
        break;
    case OP_FILLPAPER:
        out += c.operand ? Format("fill 0x%08X", unsigned(c.operand)) : std::string("fill");
        break;
    case OP_SETDENSITY:
        out += Format("density %d", int(value));
        break;
    default:
        break;
    }
    out += '\n';
}

} // namespace

// Walks the document twice. The heading needs the totals, and the points need the format, before
// any item is written, so Analyse runs first. The second walk writes the items, with each warning
// as a '#' line above the one it belongs to, which Assemble skips.
std::string Disassemble(const Document& doc, const std::string& name) {
    const Summary sum = Analyse(doc);
    std::string out = "# " + name + ": ";
    if (sum.hasPreamble) out += Format("%s format, ", FormatName(sum.formatWord));
    if (sum.hasHeader) out += Format("%d x %d, ", sum.width, sum.height);
    out += Format("%zu commands, %zu bytes\n", sum.Commands(), sum.fileSize);

    // A fresh Summary, because Walk adds to the counters it is given and would double those in
    // sum.
    Summary again;
    // Writes every warning, without the limit per kind that Analyse applies.
    auto note = [&](Warning&& w) { out += "# " + w.message + "\n"; };
    Walk(doc, again, note, [&](const Item& item) {
        std::visit(Overload{
                       [&](const Preamble& p) {
                           if (RestSize(p.word))
                               out += Format("format %s", FormatName(p.word));
                           else
                               out += Format("format 0x%04X", unsigned(p.word));
                           // Fields of zeros are left out here and in the header, since those are
                           // the values the reader assumes; in the preamble the length of the rest
                           // follows from the format word.
                           if (!AllZero(p.rest)) out += " rest=" + Hex(p.rest);
                           out += '\n';
                       },
                       [&](const Header& h) {
                           out += Format("header %u %u", unsigned(h.width), unsigned(h.height));
                           if (!AllZero(h.lead)) out += " lead=" + Hex(h.lead);
                           if (!AllZero(h.tail)) out += " tail=" + Hex(h.tail);
                           out += '\n';
                       },
                       [&](const Palette& p) { WritePalette(out, p); },
                       [&](const Command& c) { WriteCommand(out, c); },
                       [&](const Stroke& s) { WriteStroke(out, s, sum.pressure); },
                       [&](const Opcode& o) { out += Format("op %u\n", unsigned(o.opcode)); },
                       [&](const Raw& r) {
                           // Each line becomes an item of its own when assembled, so 40 bytes come
                           // back as Raw pieces of 16, 16 and 8. The bytes are the same, although
                           // the items are not.
                           for (std::size_t i = 0; i < r.bytes.size(); i += kRawPerLine)
                               out += "raw " +
                                      Hex(std::string_view(r.bytes).substr(i, kRawPerLine), " ") +
                                      "\n";
                       },
                   },
                   item.piece);
    });
    return out;
}

// ---- Text: reading ----

namespace {

// The text is a view into the string given to Assemble, so a token must not outlive it. Line and
// column count from 1.
struct Token {
    std::string_view text;
    int line = 0, column = 0;
};

// Thrown from any depth of the parsing and caught in Assemble, which turns it into its false
// result.
struct Failure {
    TextError error;
};

// The last argument is an offset inside the token, so that the error points at the faulty part: 5
// in a token that starts at column 8 reports column 13.
[[noreturn]] void Fail(const Token& t, std::string message, std::size_t at = 0) {
    throw Failure{TextError{t.line, t.column + int(at), std::move(message)}};
}

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// A decimal number (with an optional '-') or a 0x hexadecimal one, within low..high.
long long Number(const Token& t, std::string_view s, long long low, long long high,
                 const char* what, std::size_t at = 0) {
    long long v = 0;
    bool negative = false;
    std::string_view digits = s;
    int base = 10;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // from_chars does not accept the 0x prefix, so it is removed here. A bare "0x" is too short
    // for this branch, is read as decimal, stops at the x and fails below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // Reading must reach the end of the token, otherwise "12x" would pass as 12. The sign is put
    // back before the range is checked, so the limits apply to the value as written.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        Fail(t, Format("expected %s, found %s", what, Quote(s).c_str()), at);
    if (negative) v = -v;
    if (v < low || v > high)
        Fail(t, Format("%s must be from %lld to %lld, found %s", what, low, high, Quote(s).c_str()),
             at);
    return v;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal bytes, two digits each.
std::string HexBytes(const Token& t, std::string_view s, std::size_t at = 0) {
    if (s.empty() || s.size() % 2)
        Fail(t, Format("expected hexadecimal bytes (two digits each), found %s", Quote(s).c_str()),
             at);
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        // Points at the bad pair and not at the token: in "12G4" the error is two columns in.
        if (hi < 0 || lo < 0)
            Fail(t, Format("%s is not a hexadecimal byte", Quote(s.substr(i, 2)).c_str()), at + i);
        out += char(hi * 16 + lo);
    }
    return out;
}

// For fields of a fixed size, where too few bytes are as wrong as too many. The callers pass 5 for
// at, the length of "lead=" or "tail=", so that columns count from the start of the token.
template <std::size_t N> std::array<BYTE, N> FixedHex(const Token& t, std::string_view s, int at) {
    const std::string bytes = HexBytes(t, s, std::size_t(at));
    if (bytes.size() != N)
        Fail(t,
             Format("expected %zu bytes (%zu hexadecimal digits), found %zu", N, 2 * N,
                    bytes.size()),
             std::size_t(at));
    std::array<BYTE, N> out;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// A key=value option: true and the value when the token is one with this key.
bool Option(const Token& t, std::string_view key, std::string_view* value) {
    // The length test comes first, as the last one reads the character after the key. An empty
    // value passes and is left for HexBytes or Number to refuse.
    if (t.text.size() <= key.size() || t.text.substr(0, key.size()) != key ||
        t.text[key.size()] != '=')
        return false;
    *value = t.text.substr(key.size() + 1);
    return true;
}

class Assembler {
  public:
    explicit Assembler(Document* out) : doc_(out) {}

    void Statement(const std::vector<Token>& tokens) {
        const Token& head = tokens.front();
        const std::string_view name = head.text;
        if (name.back() == ':') {
            PaletteRow(tokens);
            return;
        }
        Finish();
        if (name == "format") return FormatDirective(tokens);
        if (name == "header") return HeaderDirective(tokens);
        if (name == "palette") return PaletteDirective(tokens);
        if (name == "raw") return RawDirective(tokens);
        if (name == "op" || std::find(std::begin(kCommandNames), std::end(kCommandNames), name) !=
                                std::end(kCommandNames)) {
            if (!free_ && stage_ < kCommands)
                Fail(head, "commands come after the format, header and palette (use raw to "
                           "write bytes anywhere)");
            if (name == "stroke") return StrokeDirective(tokens);
            if (name == "op")
                return Add(Opcode{WORD(Number(Arg(tokens, 1, "an opcode"), tokens[1].text, 0,
                                              0xFFFF, "an opcode"))},
                           tokens, 2);
            return CommandDirective(tokens);
        }
        Fail(head, "unknown directive " + Quote(name));
    }

    // Adds the palette whose rows have been given.
    void Finish() {
        // Safe to call at any time: without a waiting palette it does nothing, and it clears the
        // one it adds, so no palette is added twice.
        if (!rows_) return;
        AddPiece(*rows_, *rowsHead_);
        rows_.reset();
    }

  private:
    // The part expected next. The values are compared and counted up, so their order is the order
    // of the file.
    enum Stage { kFormat, kHeader, kPalette, kCommands };

    // used is the number of tokens the directive understood; the first one beyond it is reported,
    // and nothing is added.
    void Add(Piece piece, const std::vector<Token>& tokens, std::size_t used) {
        if (tokens.size() > used) Fail(tokens[used], "unexpected " + Quote(tokens[used].text));
        AddPiece(std::move(piece), tokens[0]);
    }

    void AddPiece(Piece piece, const Token& head) {
        const std::size_t size = ItemSize(piece);
        // Applies the same limit as reading does, so a file that is assembled is not too large to
        // be read back. It is tested before the piece is stored.
        if (offset_ + size > kMaxInputSize)
            Fail(head, "the render file would be larger than " +
                           std::to_string(kMaxInputSize >> 20) + " MiB");
        doc_->items.push_back(Item{offset_, std::move(piece)});
        offset_ += size;
    }

    static const Token& Arg(const std::vector<Token>& tokens, std::size_t i, const char* what) {
        // Nothing can be pointed at when an argument is missing, so the error is placed just past
        // the last token.
        if (i >= tokens.size())
            Fail(tokens.back(), Format("%s expects %s", Quote(tokens[0].text).c_str(), what),
                 tokens.back().text.size());
        return tokens[i];
    }

    // Checks that a head directive comes in its turn and moves on to the next stage. After
    // 'format', a 'palette' finds kHeader below kPalette and fails with "'palette' must follow
    // 'header'"; a second 'format' finds the stage already past it.
    void Structure(const Token& head, Stage stage) {
        static const char* const names[] = {"format", "header", "palette"};
        if (free_) return;
        if (stage_ < stage && stage > kFormat)
            Fail(head,
                 std::string("'") + names[stage] + "' must follow '" + names[stage - 1] + "'");
        if (stage_ > stage) Fail(head, Format("only one '%s', before the commands", names[stage]));
        stage_ = Stage(stage + 1);
    }

    void FormatDirective(const std::vector<Token>& tokens) {
        Structure(tokens[0], kFormat);
        const Token& w = Arg(tokens, 1, "plain, pressure or a format word");
        Preamble p;
        if (w.text == "plain")
            p.word = kPlainFormat;
        else if (w.text == "pressure")
            p.word = kPressureFormat;
        else
            p.word = WORD(Number(w, w.text, 0, 0xFFFF, "plain, pressure or a format word"));
        // The rest is zeros of the length the format word asks for, unless rest= replaces it with
        // exactly as many bytes. An unknown word has none, so the option is refused there.
        p.rest.assign(RestSize(p.word), '\0');
        std::size_t used = 2;
        std::string_view value;
        if (tokens.size() > 2 && Option(tokens[2], "rest", &value)) {
            if (p.rest.empty())
                Fail(tokens[2],
                     Format("format word 0x%04X has no preamble rest", unsigned(p.word)));
            const std::string bytes = HexBytes(tokens[2], value, 5);
            if (bytes.size() != p.rest.size())
                Fail(tokens[2],
                     Format("the rest of a %s preamble is %zu bytes", FormatName(p.word),
                            p.rest.size()),
                     5);
            p.rest = bytes;
            used = 3;
        }
        Add(p, tokens, used);
    }

    void HeaderDirective(const std::vector<Token>& tokens) {
        Structure(tokens[0], kHeader);
        Header h;
        h.width = WORD(
            Number(Arg(tokens, 1, "a width and a height"), tokens[1].text, 0, 0xFFFF, "a width"));
        h.height = WORD(
            Number(Arg(tokens, 2, "a width and a height"), tokens[2].text, 0, 0xFFFF, "a height"));
        std::size_t used = 3;
        std::string_view value;
        // Takes the options in either order and stops at the first token it does not know, which
        // Add then reports.
        for (; used < tokens.size(); ++used) {
            if (Option(tokens[used], "lead", &value))
                h.lead = FixedHex<2>(tokens[used], value, 5);
            else if (Option(tokens[used], "tail", &value))
                h.tail = FixedHex<8>(tokens[used], value, 5);
            else
                break;
        }
        Add(h, tokens, used);
    }

    void PaletteDirective(const std::vector<Token>& tokens) {
        Structure(tokens[0], kPalette);
        if (tokens.size() > 1 && tokens[1].text == "cube") return Add(CubePalette(), tokens, 2);
        Palette p;
        std::size_t used = 1;
        std::string_view value;
        for (; used < tokens.size(); ++used) {
            const Token& t = tokens[used];
            if (Option(t, "version", &value))
                p.version = WORD(Number(t, value, 0, 0xFFFF, "a version", 8));
            else if (Option(t, "entries", &value))
                p.entries = WORD(Number(t, value, 0, 0xFFFF, "an entry count", 8));
            else if (Option(t, "tail", &value))
                p.tail = FixedHex<4>(t, value, 5);
            else
                break;
        }
        // Checked here because this palette is added later by Finish, which no longer has the
        // tokens that Add would check.
        if (tokens.size() > used) Fail(tokens[used], "unexpected " + Quote(tokens[used].text));
        rows_ = p;
        rowsHead_ = tokens[0];
        // A second palette is possible after a raw directive, and its entries must not be taken
        // for repeats of the first one's.
        given_.reset();
    }

    // The label gives the index of the row's first entry and the others follow on: "08: 102030
    // 405060" sets entries 8 and 9. A row may have any length up to entry ff, and rows may come in
    // any order, but no entry may be given twice.
    void PaletteRow(const std::vector<Token>& tokens) {
        const Token& head = tokens[0];
        if (!rows_) Fail(head, "a palette row must follow 'palette' or another row");
        const std::string index = HexBytes(head, head.text.substr(0, head.text.size() - 1));
        if (index.size() != 1) Fail(head, "a row starts with its first entry as two hex digits");
        std::size_t at = BYTE(index[0]);
        for (std::size_t i = 1; i < tokens.size(); ++i, ++at) {
            const Token& t = tokens[i];
            if (at > 255) Fail(t, "the row runs past entry ff");
            if (t.text.size() != 6 && t.text.size() != 8)
                Fail(t, "expected an entry RRGGBB or RRGGBBFF, found " + Quote(t.text));
            const std::string bytes = HexBytes(t, t.text);
            if (given_[at]) Fail(t, Format("entry %02zx is given twice", at));
            given_[at] = true;
            rows_->colours[at] = {BYTE(bytes[0]), BYTE(bytes[1]), BYTE(bytes[2]),
                                  BYTE(bytes.size() == 4 ? bytes[3] : 0)};
        }
    }

    void RawDirective(const std::vector<Token>& tokens) {
        std::string bytes;
        for (std::size_t i = 1; i < tokens.size(); ++i)
            bytes += HexBytes(tokens[i], tokens[i].text);
        if (bytes.empty()) Fail(tokens[0], "'raw' expects hexadecimal bytes", 3);
        // From here on the order of directives is not checked for the rest of the text, since raw
        // bytes may stand for any part of the file.
        free_ = true;
        Add(Raw{bytes}, tokens, tokens.size());
    }

    void CommandDirective(const std::vector<Token>& tokens) {
        const std::string_view name = tokens[0].text;
        constexpr long long kLow = -2147483648LL, kHigh = 4294967295LL;
        Command c;
        std::size_t used = 2;
        if (name == "color") {
            c.opcode = OP_SETCOLOR;
            const Token& slot = Arg(tokens, 1, "a slot and a colour RRGGBB");
            const DWORD s = DWORD(Number(slot, slot.text, 0, 15, "a slot"));
            const Token& colour = Arg(tokens, 2, "a slot and a colour RRGGBB");
            if (colour.text.size() != 6)
                Fail(colour, "expected a colour RRGGBB, found " + Quote(colour.text));
            const std::string rgb = HexBytes(colour, colour.text);
            c.operand = DWORD(BYTE(rgb[0])) | (DWORD(BYTE(rgb[1])) << 8) |
                        (DWORD(BYTE(rgb[2])) << 16) | (s << kColourSlotShift);
            used = 3;
            std::string_view value;
            if (tokens.size() > 3 && Option(tokens[3], "pad", &value)) {
                c.operand |= DWORD(Number(tokens[3], value, 0, 15, "a pad", 4)) << 24;
                used = 4;
            }
        } else if (name == "brush") {
            c.opcode = OP_SETBRUSH;
            const Token& t = Arg(tokens, 1, "soft, darken, smudge, texture or a number");
            c.operand = 0;
            for (LONG type = kFirstBrush; type <= kLastBrush; ++type)
                if (t.text == BrushName(type)) c.operand = DWORD(type);
            if (!c.operand)
                c.operand = DWORD(
                    Number(t, t.text, kLow, kHigh, "soft, darken, smudge, texture or a number"));
        } else if (name == "fill") {
            c.opcode = OP_FILLPAPER;
            if (tokens.size() < 2) return Add(c, tokens, 1);
            c.operand = DWORD(Number(tokens[1], tokens[1].text, kLow, kHigh, "a number"));
        } else {
            c.opcode = name == "pensize" ? OP_SETPENSIZE : OP_SETDENSITY;
            const Token& t = Arg(tokens, 1, "a number");
            c.operand = DWORD(Number(t, t.text, kLow, kHigh, "a number"));
        }
        Add(c, tokens, used);
    }

    void StrokeDirective(const std::vector<Token>& tokens) {
        Stroke s;
        std::size_t i = 1;
        std::string_view value;
        bool counted = false;
        if (tokens.size() > 1 && Option(tokens[1], "count", &value)) {
            // Taken as given, without comparing it with the points, so that a cut stroke can be
            // written: "stroke count=9 1,1 2,2" announces nine points and holds two.
            s.count = LONG(Number(tokens[1], value, -2147483648LL, 2147483647LL, "a count", 6));
            counted = true;
            ++i;
        }
        for (; i < tokens.size(); ++i)
            s.points.push_back(ParsePoint(tokens[i]));
        // Parse takes no stroke without its first point, so a text that lists none is refused
        // rather than written as a piece that would not read back.
        if (s.points.empty())
            Fail(tokens.back(), "a stroke needs its first point x,y (use raw for less)",
                 tokens.back().text.size());
        if (!counted) {
            if (s.points.size() > 2147483647u) Fail(tokens[0], "too many points");
            s.count = LONG(s.points.size());
        }
        Add(std::move(s), tokens, tokens.size());
    }

    static Point ParsePoint(const Token& t) {
        const std::string_view s = t.text;
        const std::size_t comma = s.find(',');
        if (comma == std::string_view::npos)
            Fail(t, "expected a point x,y or x,y@pressure, found " + Quote(s));
        const std::size_t atSign = s.find('@', comma);
        const std::string_view xs = s.substr(0, comma);
        const std::string_view ys =
            s.substr(comma + 1, atSign == s.npos ? s.npos : atSign - comma - 1);
        Point p;
        if (atSign == s.npos) {
            p.x = WORD(Number(t, xs, 0, 0xFFFF, "an x from 0 to 65535"));
        } else {
            const long long x = Number(t, xs, 0, kCoordinateMask, "an x", 0);
            const long long pressure =
                Number(t, s.substr(atSign + 1), 0, kMaxPressure, "a pressure", atSign + 1);
            p.x = WORD(x | (pressure << kPressureShift));
        }
        p.y = WORD(Number(t, ys, 0, 0xFFFF, "a y", comma + 1));
        return p;
    }

    Document* doc_;
    // The bytes added so far, which is the offset of the next piece.
    std::size_t offset_ = 0;
    Stage stage_ = kFormat;
    bool free_ = false;
    std::optional<Palette> rows_; // the palette being given row by row
    // The 'palette' token, kept so that an error raised by Finish can still point at the
    // directive.
    std::optional<Token> rowsHead_;
    // Which entries have been given by rows; it is used only to refuse a repeated one.
    std::bitset<256> given_;
};

} // namespace

// Splits the text into statements and hands each to the Assembler as soon as its last line is
// read. On failure out keeps the pieces added up to that point, so a caller must not use it after
// false. error is written only on failure.
bool Assemble(std::string_view text, Document* out, TextError* error) {
    *out = Document{};
    Assembler assembler(out);
    std::vector<Token> statement;
    bool continued = false;
    int line = 0;
    try {
        std::size_t pos = 0;
        while (pos < text.size()) {
            ++line;
            std::size_t eol = text.find('\n', pos);
            if (eol == text.npos) eol = text.size();
            std::string_view content = text.substr(pos, eol - pos);
            pos = eol + 1;
            // The comment is removed before the line is split, so a backslash in front of a '#'
            // still continues the line.
            if (const std::size_t hash = content.find('#'); hash != content.npos)
                content = content.substr(0, hash);
            // Reset on every line, so an empty line after a continued one ends the statement.
            continued = false;
            std::size_t i = 0;
            while (i < content.size()) {
                // The cast is required, as isspace is undefined for negative values. A carriage
                // return counts as space, so lines ending in CR LF read the same.
                while (i < content.size() && std::isspace(BYTE(content[i])))
                    ++i;
                const std::size_t start = i;
                while (i < content.size() && !std::isspace(BYTE(content[i])))
                    ++i;
                if (start < i)
                    statement.push_back(
                        Token{content.substr(start, i - start), line, int(start + 1)});
            }
            // The last token may come from an earlier line when this one is empty. It may still
            // end in a backslash if it had two, and must not continue the statement again, hence
            // the test of its line.
            if (!statement.empty() && statement.back().text.back() == '\\' &&
                statement.back().line == line) {
                continued = true;
                Token& last = statement.back();
                // "2,2\" leaves the token "2,2", while a backslash on its own leaves nothing and
                // is dropped, so no empty token reaches the Assembler.
                last.text.remove_suffix(1);
                if (last.text.empty()) statement.pop_back();
            }
            if (!continued && !statement.empty()) {
                assembler.Statement(statement);
                statement.clear();
            }
        }
        if (continued)
            throw Failure{TextError{line, 1, "the text ends after a '\\' that continues a line"}};
        if (!statement.empty()) assembler.Statement(statement);
        // Adds a palette whose rows end the text. It stays inside the try, since adding can still
        // fail at the size limit.
        assembler.Finish();
    } catch (const Failure& f) {
        *error = f.error;
        return false;
    }
    return true;
}

} // namespace rdr
