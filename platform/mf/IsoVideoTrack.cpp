#include "platform/mf/IsoVideoTrack.h"

#include <windows.h>

#include <vector>

#include "platform/Handles.h"

namespace {

constexpr uint32_t FourCC(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

uint32_t ReadU32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint64_t ReadU64(const uint8_t* p) { return (static_cast<uint64_t>(ReadU32(p)) << 32) | ReadU32(p + 4); }

struct Box {
    uint32_t type = 0;
    const uint8_t* body = nullptr;
    size_t size = 0;
};

// The boxes inside a span of bytes, in order; a box that does not fit ends the walk.
class BoxWalker {
public:
    BoxWalker(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Next(Box* box)
    {
        if (m_offset + 8 > m_size)
            return false;
        const uint8_t* at = m_data + m_offset;
        uint64_t length = ReadU32(at);
        size_t header = 8;
        if (length == 1) {
            if (m_offset + 16 > m_size)
                return false;
            length = ReadU64(at + 8);
            header = 16;
        } else if (length == 0) {
            length = m_size - m_offset;
        }
        if (length < header || length > m_size - m_offset)
            return false;
        box->type = ReadU32(at + 4);
        box->body = at + header;
        box->size = static_cast<size_t>(length) - header;
        m_offset += static_cast<size_t>(length);
        return true;
    }

    bool Find(uint32_t type, Box* box)
    {
        while (Next(box)) {
            if (box->type == type)
                return true;
        }
        return false;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

bool FindChild(const Box& parent, uint32_t type, Box* child)
{
    BoxWalker walker(parent.body, parent.size);
    return walker.Find(type, child);
}

// Clockwise display rotation of a track header's matrix {a b u / c d v / x y w}; mirrored or
// other matrices count as unturned.
uint32_t RotationOfTrackHeader(const Box& tkhd)
{
    if (tkhd.size < 4)
        return 0;
    const size_t matrixOffset = tkhd.body[0] == 1 ? 52 : 40;
    if (tkhd.size < matrixOffset + 36)
        return 0;
    const uint8_t* matrix = tkhd.body + matrixOffset;
    const auto a = static_cast<int32_t>(ReadU32(matrix));
    const auto b = static_cast<int32_t>(ReadU32(matrix + 4));
    const auto c = static_cast<int32_t>(ReadU32(matrix + 12));
    const auto d = static_cast<int32_t>(ReadU32(matrix + 16));
    if (a == 0 && d == 0) {
        if (b > 0 && c < 0)
            return 90;
        if (b < 0 && c > 0)
            return 270;
        return 0;
    }
    if (b == 0 && c == 0 && a < 0 && d < 0)
        return 180;
    return 0;
}

bool IsVideoTrack(const Box& mdia)
{
    Box hdlr;
    // Handler box: version and flags, pre_defined, then the handler type.
    return FindChild(mdia, FourCC("hdlr"), &hdlr) && hdlr.size >= 12 && ReadU32(hdlr.body + 8) == FourCC("vide");
}

void ReadPixelAspectRatio(const Box& mdia, IsoVideoTrackFacts* facts)
{
    Box minf, stbl, stsd;
    if (!FindChild(mdia, FourCC("minf"), &minf) || !FindChild(minf, FourCC("stbl"), &stbl) ||
        !FindChild(stbl, FourCC("stsd"), &stsd) || stsd.size < 8)
        return;
    // Sample descriptions: version and flags, an entry count, then the entries as boxes.
    BoxWalker entries(stsd.body + 8, stsd.size - 8);
    Box entry;
    // A visual sample entry has 78 bytes of fixed fields before its child boxes.
    constexpr size_t kVisualSampleEntryFields = 78;
    if (!entries.Next(&entry) || entry.size < kVisualSampleEntryFields)
        return;
    BoxWalker children(entry.body + kVisualSampleEntryFields, entry.size - kVisualSampleEntryFields);
    Box pasp;
    if (!children.Find(FourCC("pasp"), &pasp) || pasp.size < 8)
        return;
    const uint32_t horizontal = ReadU32(pasp.body);
    const uint32_t vertical = ReadU32(pasp.body + 4);
    if (horizontal == 0 || vertical == 0)
        return;
    facts->hasPixelAspectRatio = true;
    facts->parNumerator = horizontal;
    facts->parDenominator = vertical;
}

}  // namespace

bool ParseIsoMovieBox(const uint8_t* data, size_t size, IsoVideoTrackFacts* facts)
{
    if (data == nullptr || facts == nullptr)
        return false;
    BoxWalker tracks(data, size);
    Box trak;
    while (tracks.Find(FourCC("trak"), &trak)) {
        Box mdia, tkhd;
        if (!FindChild(trak, FourCC("mdia"), &mdia) || !IsVideoTrack(mdia))
            continue;
        *facts = IsoVideoTrackFacts();
        if (FindChild(trak, FourCC("tkhd"), &tkhd))
            facts->rotation = RotationOfTrackHeader(tkhd);
        ReadPixelAspectRatio(mdia, facts);
        return true;
    }
    return false;
}

bool ReadIsoVideoTrackFacts(const wchar_t* path, IsoVideoTrackFacts* facts)
{
    if (path == nullptr || facts == nullptr)
        return false;
    CUniqueFile owner(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!owner)
        return false;
    const HANDLE file = owner.get();
    bool found = false;
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(file, &fileSize);
    uint64_t offset = 0;
    bool first = true;
    while (offset + 8 <= static_cast<uint64_t>(fileSize.QuadPart)) {
        uint8_t header[16];
        DWORD read = 0;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !ReadFile(file, header, 16, &read, nullptr) || read < 8)
            break;
        uint64_t length = ReadU32(header);
        uint64_t headerBytes = 8;
        const uint32_t type = ReadU32(header + 4);
        if (length == 1) {
            if (read < 16)
                break;
            length = ReadU64(header + 8);
            headerBytes = 16;
        } else if (length == 0) {
            length = static_cast<uint64_t>(fileSize.QuadPart) - offset;
        }
        if (length < headerBytes || length > static_cast<uint64_t>(fileSize.QuadPart) - offset)
            break;
        // A file of this family starts with one of these boxes; anything else is another format.
        if (first && type != FourCC("ftyp") && type != FourCC("moov") && type != FourCC("mdat") &&
            type != FourCC("free") && type != FourCC("skip") && type != FourCC("wide"))
            break;
        first = false;
        if (type == FourCC("moov")) {
            const uint64_t bodyBytes = length - headerBytes;
            if (bodyBytes > kMaxIsoMovieBytes)
                break;
            std::vector<uint8_t> body(static_cast<size_t>(bodyBytes));
            at.QuadPart = static_cast<LONGLONG>(offset + headerBytes);
            if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                ReadFile(file, body.data(), static_cast<DWORD>(body.size()), &read, nullptr) && read == body.size())
                found = ParseIsoMovieBox(body.data(), body.size(), facts);
            break;
        }
        offset += length;
    }
    return found;
}
