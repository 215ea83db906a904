// Display texts of EXIF entries: one component as narrow text, and the whole value as the UTF-16
// text shown to the user, with the tag-specific forms (names of enumerated values, exposure and
// aperture values, GPS coordinates, user comments).
#include "core/MetadataTagTables.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/WinUtils.h"

namespace {

// Value text ids of the string resources.
constexpr UINT kTextUnknown = 35174;
// Stands for a fraction with denominator 0 in the general rule, and for the numerator 0xFFFFFFFF
// of tag 0x9206.
constexpr UINT kTextInfinity = 35407;

// Reading the values of an entry (little-endian host order).
struct Values {
    // The accessors check neither index nor type: the caller keeps i below count and picks the
    // accessor that matches the entry's type. Wider values are copied out with memcpy because the
    // data need not be aligned for them.
    const uint8_t* data;
    uint32_t count;

    uint8_t Byte(uint32_t i) const { return data[i]; }
    uint16_t Short(uint32_t i) const { uint16_t v; std::memcpy(&v, data + 2 * i, 2); return v; }
    uint32_t Long(uint32_t i) const { uint32_t v; std::memcpy(&v, data + 4 * i, 4); return v; }
    int32_t SLong(uint32_t i) const { int32_t v; std::memcpy(&v, data + 4 * i, 4); return v; }
    float Float(uint32_t i) const { float v; std::memcpy(&v, data + 4 * i, 4); return v; }
    double Double(uint32_t i) const { double v; std::memcpy(&v, data + 8 * i, 8); return v; }
    // A fraction takes 8 bytes, numerator first, so fraction 2 has its numerator at byte 16 and
    // its denominator at byte 20. Signed fractions are read through the same two accessors and
    // cast by the caller.
    uint32_t Numerator(uint32_t i) const { uint32_t v; std::memcpy(&v, data + 8 * i, 4); return v; }
    uint32_t Denominator(uint32_t i) const { uint32_t v; std::memcpy(&v, data + 8 * i + 4, 4); return v; }
};

// printf into a std::string (C99 number forms).
std::string Printf(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // vsnprintf returns the length the whole text needs without its terminator, so n equal to the
    // buffer size already means that the last character was cut.
    if (static_cast<size_t>(n) < sizeof(buffer))
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it is started again for the second. The string
    // is one character longer than the text to take the terminator, which the resize then removes.
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// An id that cannot be loaded gives an empty string, which ValueText::Resource then appends
// successfully; a missing string therefore does not fail the value.
std::wstring LoadResourceText(UINT id)
{
    wchar_t buffer[512];
    int n = LoadStringW(g_hImagingResources, id, buffer, 512);
    return std::wstring(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Text put together piece by piece in the caller's buffer; a piece that does not fit in the room
// left (the buffer minus its terminator) fails the whole text.
class ValueText {
public:
    // The length must be at least 1, since one character is set aside for the terminator and a
    // length of 0 would wrap to a huge room. FormatExifValueText checks this before it builds the
    // object.
    ValueText(wchar_t* buffer, int length) : m_buffer(buffer), m_room(static_cast<size_t>(length - 1)) {}

    bool Wide(const wchar_t* text, size_t n)
    {
        // A failure is permanent: later pieces are refused even if they would fit, so callers may
        // ignore single results and ask Ok at the end. m_used never exceeds m_room, so the
        // subtraction cannot wrap.
        if (!m_ok || n > m_room - m_used)
            return m_ok = false;
        std::memcpy(m_buffer + m_used, text, n * sizeof(wchar_t));
        m_used += n;
        m_buffer[m_used] = L'\0';
        return true;
    }
    bool Wide(const std::wstring& text) { return Wide(text.data(), text.size()); }
    bool Narrow(const std::string& text)
    {
        std::wstring wide(text.begin(), text.end());  // numbers and fixed texts: ASCII only
        return Wide(wide);
    }
    bool Narrow(const char* text) { return Narrow(std::string(text)); }
    bool Resource(UINT id) { return Wide(LoadResourceText(id)); }

    // Copies as much of text as fits (ASCII values and user comments are cut, not refused).
    void Truncated(const std::wstring& text)
    {
        // With 3 characters of room left, a text of 10 is cut to 3, so the call to Wide cannot
        // fail for lack of room. After an earlier failure it still adds nothing.
        size_t n = text.size() < m_room - m_used ? text.size() : m_room - m_used;
        Wide(text.data(), n);
    }

    bool Ok() const { return m_ok; }

private:
    wchar_t* m_buffer;
    size_t m_room;
    size_t m_used = 0;
    bool m_ok = true;
};

std::wstring Convert(UINT codePage, const char* text, size_t bytes)
{
    if (bytes == 0)
        return std::wstring();
    // The first call only measures. Because the byte count is passed explicitly, the input needs
    // no terminator and zeros inside it are converted like other characters; the search below then
    // ends the text at the first one.
    int chars = MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (chars <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes), wide.data(), chars);
    size_t nul = wide.find(L'\0');
    if (nul != std::wstring::npos)
        wide.resize(nul);
    return wide;
}

// ---------------------------------------------------------------------------------------------
// General rule

bool FormatAsciiValue(const MetadataTagEntry* entry, const Values& v, ValueText& out, int length)
{
    const char* text = reinterpret_cast<const char*>(v.data);
    // The search is bounded by count, so a value stored without a terminator is read to its end
    // and no further.
    const void* nul = std::memchr(text, '\0', v.count);
    size_t bytes = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : v.count;
    std::wstring wide;
    switch (entry->tag) {
    // These tags are converted by Utf8ToCStringW, while other ASCII tags are read in the system's
    // ANSI code page.
    case 0x010E: case 0x010F: case 0x0110: case 0x0131: case 0x013B: case 0x8298:
        wide = Utf8ToCStringW(text, static_cast<int>(bytes)).str();
        break;
    default:
        wide = Convert(CP_ACP, text, bytes);
        break;
    }
    // At most min(buffer length, count) characters with the terminator.
    size_t limit = static_cast<size_t>(length) < v.count ? static_cast<size_t>(length) : v.count;
    // A limit of 0 means a count of 0, as length is at least 1; the empty text counts as shown,
    // and limit - 1 below cannot wrap. Example: "Canon" with its terminator has count 6, and a
    // buffer of 4 gives limit 4 and the text "Can".
    if (limit == 0)
        return true;
    if (wide.size() > limit - 1)
        wide.resize(limit - 1);
    out.Truncated(wide);
    return true;
}

// Appends component i in its display form. Types without a case here, ASCII among them, return
// false, which fails the whole value.
bool FormatComponent(uint16_t type, const Values& v, uint32_t i, ValueText& out)
{
    switch (type) {
    case kTagTypeByte: return out.Narrow(Printf("%d", v.Byte(i)));
    case kTagTypeShort: return out.Narrow(Printf("%u", v.Short(i)));
    case kTagTypeLong: return out.Narrow(Printf("%u", v.Long(i)));
    // The accessors return unsigned values, so the cast restores the sign: byte 0xFF is shown as
    // -1.
    case kTagTypeSByte: return out.Narrow(Printf("%d", static_cast<int8_t>(v.Byte(i))));
    case kTagTypeSShort: return out.Narrow(Printf("%hd", static_cast<short>(v.Short(i))));
    case kTagTypeSLong: return out.Narrow(Printf("%d", v.SLong(i)));
    case kTagTypeUndefined: return out.Narrow(Printf("%02x", v.Byte(i)));
    case kTagTypeFloat: return out.Narrow(Printf("%g", static_cast<double>(v.Float(i))));
    case kTagTypeDouble: return out.Narrow(Printf("%g", v.Double(i)));
    case kTagTypeRational: {
        uint32_t n = v.Numerator(i), d = v.Denominator(i);
        if (d == 0)
            return out.Resource(kTextInfinity);
        // Unit fractions keep their form because they read better than decimals: 1/250 stays
        // "1/250", while 28/10 becomes "2.8" and 1/1 becomes "1".
        if (n == 1 && d != 1)
            return out.Narrow(Printf("1/%u", d));
        return out.Narrow(Printf("%g", static_cast<double>(n) / d));
    }
    case kTagTypeSRational: {
        int32_t n = static_cast<int32_t>(v.Numerator(i)), d = static_cast<int32_t>(v.Denominator(i));
        if (d == 0)
            return out.Resource(kTextInfinity);
        // The signed form also keeps -1 over a larger denominator as a fraction: -1/3 stays
        // "-1/3", -1/1 becomes "-1" and 3/2 becomes "1.5".
        if (n == 1 || (n == -1 && d != 1 && d != -1))
            return out.Narrow(Printf("%d/%d", n, d));
        return out.Narrow(Printf("%g", static_cast<double>(n) / d));
    }
    default:
        return false;
    }
}

// Joins the components with commas and puts parentheses around three or more: "5", "4,2",
// "(1,2,3)". Prefix and suffix stand outside the parentheses and are not used for ASCII values. A
// failure leaves the pieces already written in the buffer, and FormatExifValueText clears them.
bool FormatGeneral(const MetadataTagEntry* entry, const Values& v, ValueText& out, int length,
                   const char* prefix = nullptr, const char* suffix = nullptr)
{
    if (entry->type == kTagTypeAscii)
        return FormatAsciiValue(entry, v, out, length);
    if (prefix != nullptr && !out.Narrow(prefix))
        return false;
    const bool enclosed = v.count >= 3;
    if (enclosed && !out.Narrow("("))
        return false;
    for (uint32_t i = 0; i < v.count; ++i) {
        if (i > 0 && !out.Narrow(","))
            return false;
        if (!FormatComponent(entry->type, v, i, out))
            return false;
    }
    if (enclosed && !out.Narrow(")"))
        return false;
    if (suffix != nullptr && !out.Narrow(suffix))
        return false;
    return out.Ok();
}

// ---------------------------------------------------------------------------------------------
// Tag-specific forms

// Enumerated values shown by name: values first..last of a tag (one value of the given type) are
// the strings firstId, firstId + 1, ...
struct NamedRange {
    // A tag may have several rows, one for each run of consecutive string ids. Value 6 of tag
    // 0x0112 lies in the row 1..8 that starts at 35204, so its string is 35204 + (6 - 1) = 35209.
    uint16_t tag;
    uint16_t type;
    uint32_t first;
    uint32_t last;
    UINT firstId;
};

// A value that no row covers is not an error: 16 under tag 0x9208 falls between the rows 9..15 and
// 17..24 and is shown by the general rule as "16". The type given in a row must be one that
// SingleValue can read.
const NamedRange kNamedRanges[] = {
    {0x0112, kTagTypeShort, 1, 8, 35204},
    {0x0128, kTagTypeShort, 2, 3, 35495},
    {0xA210, kTagTypeShort, 2, 3, 35495},
    {0x0213, kTagTypeShort, 1, 2, 35212},
    {0x8822, kTagTypeShort, 0, 8, 35185},
    {0x8830, kTagTypeShort, 0, 7, 37834},
    {0x9207, kTagTypeShort, 0, 0, 35174},
    {0x9207, kTagTypeShort, 1, 6, 35175},
    {0x9207, kTagTypeShort, 255, 255, 35181},
    {0x9208, kTagTypeShort, 0, 0, 35174},
    {0x9208, kTagTypeShort, 1, 3, 35182},
    {0x9208, kTagTypeShort, 4, 4, 35222},
    {0x9208, kTagTypeShort, 9, 15, 35223},
    {0x9208, kTagTypeShort, 17, 24, 35230},
    {0x9208, kTagTypeShort, 255, 255, 35181},
    {0xA001, kTagTypeShort, 1, 1, 35202},
    {0xA001, kTagTypeShort, 2, 2, 37812},
    {0xA001, kTagTypeShort, 0xFFFF, 0xFFFF, 35203},
    {0xA217, kTagTypeShort, 1, 5, 35195},
    {0xA217, kTagTypeShort, 7, 8, 35200},
    {0xA300, kTagTypeUndefined, 3, 3, 35257},
    {0xA301, kTagTypeUndefined, 1, 1, 35258},
    {0xA401, kTagTypeShort, 0, 1, 35284},
    {0xA402, kTagTypeShort, 0, 2, 35263},
    {0xA403, kTagTypeShort, 0, 0, 35266},
    {0xA403, kTagTypeShort, 1, 1, 35268},
    {0xA405, kTagTypeShort, 0, 0, 35174},
    {0xA406, kTagTypeShort, 0, 3, 35259},
    {0xA407, kTagTypeShort, 0, 4, 35269},
    {0xA408, kTagTypeShort, 0, 2, 35274},
    {0xA409, kTagTypeShort, 0, 2, 35277},
    {0xA40A, kTagTypeShort, 0, 2, 35238},
    {0xA40C, kTagTypeShort, 0, 3, 35280},
    {0xB005, kTagTypeByte, 0, 1, 35244},
    {0xB01E, kTagTypeShort, 0, 1, 35255},
};

// GPS reference letters shown by name: the first character of an ASCII value.
struct NamedLetter {
    uint16_t tag;
    char letter;
    UINT id;
};

// Letters are compared exactly, case included; a letter not listed for its tag leaves the value to
// the general rule, which shows the ASCII text itself.
const NamedLetter kNamedLetters[] = {
    {0xB009, 'A', 35246}, {0xB009, 'V', 35247},
    {0xB00A, '2', 35248}, {0xB00A, '3', 35249},
    {0xB00C, 'K', 35250}, {0xB00C, 'M', 35251}, {0xB00C, 'N', 35252},
    {0xB00E, 'T', 35253}, {0xB00E, 'M', 35254},
    {0xB010, 'T', 35253}, {0xB010, 'M', 35254},
    {0xB017, 'T', 35253}, {0xB017, 'M', 35254},
};

// Prefix and suffix of values shown by the general rule.
struct Decoration {
    uint16_t tag;
    uint16_t type;  // 0: any type and count; else one value of this type
    const char* prefix;
    const char* suffix;
};

// Consulted only for values that FormatSpecial leaves to the general rule. 1/250 under 0x829A
// becomes "1/250 s" and 28/10 under 0x829D becomes "f/2.8". The value 0 of 0xA405 is taken earlier
// by its named range, so it gets no " mm".
const Decoration kDecorations[] = {
    {0x829A, kTagTypeRational, nullptr, " s"},
    {0x829D, kTagTypeRational, "f/", nullptr},
    {0x9206, kTagTypeRational, nullptr, " m"},
    {0x920A, kTagTypeRational, nullptr, " mm"},
    {0xA002, 0, nullptr, " pixels"},
    {0xA003, 0, nullptr, " pixels"},
    {0xA405, kTagTypeShort, nullptr, " mm"},
    {0xB006, kTagTypeRational, nullptr, " m"},
};

// Reads two bytes for a Short and one byte for any other type, which suits the Byte and Undefined
// rows of kNamedRanges. A row of a wider type would need its own case here.
uint32_t SingleValue(const MetadataTagEntry* entry, const Values& v)
{
    return entry->type == kTagTypeShort ? v.Short(0) : v.Byte(0);
}

bool IsOne(const MetadataTagEntry* entry, uint16_t type)
{
    return entry->type == type && entry->count == 1;
}

// Composed flash text of 0x9209.
bool FormatFlash(uint16_t f, ValueText& out)
{
    // The text is composed in a buffer of its own and handed to out as a single piece, so it
    // either fits completely or fails.
    wchar_t work[100];
    ValueText text(work, 100);
    text.Resource((f & 0x01) ? 35214 : 35215);
    // Bit 1 counts only while bit 2 is set. Example: 0x5F gives string 35214, then ", " and 35216,
    // then a space, 35220 for mode 3 (0x5F >> 3 is 11, and 11 & 3 is 3), and 35221 for bit 0x40.
    if (f & 0x04) {
        text.Narrow(", ");
        text.Resource((f & 0x02) ? 35216 : 35217);
    }
    text.Narrow(" ");
    switch ((f >> 3) & 3) {
    case 1: text.Resource(35219); break;
    case 2: text.Resource(35218); break;
    case 3: text.Resource(35220); break;
    default: break;
    }
    if (f & 0x40)
        text.Resource(35221);
    return text.Ok() && out.Wide(work, std::wcslen(work));
}

// User comment 0x9286: an 8-byte character code, then the text.
bool FormatUserComment(const Values& v, ValueText& out)
{
    const char* code = reinterpret_cast<const char*>(v.data);
    const char* text = code + 8;
    // The count must be at least 8, or this subtraction wraps; FormatSpecial refuses shorter
    // values before calling.
    const size_t bytes = v.count - 8;
    // Eight zero bytes are treated like the ASCII code. A code that matches none of the branches
    // writes nothing, and the value still succeeds with an empty text.
    if (std::memcmp(code, "ASCII\0\0\0", 8) == 0 || std::memcmp(code, "\0\0\0\0\0\0\0\0", 8) == 0) {
        out.Truncated(Convert(CP_ACP, text, bytes));
    } else if (std::memcmp(code, "JIS\0\0\0\0\0", 8) == 0) {
        out.Truncated(Convert(932, text, bytes));
    } else if (std::memcmp(code, "UNICODE\0", 8) == 0) {
        // The text is taken as UTF-16 in host byte order, and an odd last byte is dropped by the
        // division.
        std::wstring wide(bytes / 2, L'\0');
        std::memcpy(wide.data(), text, wide.size() * sizeof(wchar_t));
        size_t nul = wide.find(L'\0');
        if (nul != std::wstring::npos)
            wide.resize(nul);
        out.Truncated(wide);
    }
    return true;
}

// Degrees, minutes and seconds of a GPS coordinate (three or four fractions).
bool FormatCoordinate(const Values& v, ValueText& out)
{
    const uint32_t d = v.Numerator(0), dn = v.Denominator(0);
    const uint32_t m = v.Numerator(1), mn = v.Denominator(1);
    const uint32_t s = v.Numerator(2), sn = v.Denominator(2);
    double degrees, minutes, seconds;
    // Minutes and seconds count as absent when their numerator is 0 and their denominator 0 or 1.
    // Example: 48858/1000, 0/1, 0/1 is 48.858 degrees; 0.858 x 60 = 51.48 minutes and 0.48 x 60 =
    // 28.8 seconds, shown as 48, 51' 28.800000".
    if (dn != 0 && dn != 1 && m == 0 && mn <= 1 && s == 0 && sn <= 1) {
        // The whole angle as one fraction.
        double angle = static_cast<double>(d) / dn;
        degrees = std::trunc(angle);
        double rest = (angle - degrees) * 60.0;
        minutes = std::trunc(rest);
        seconds = (rest - minutes) * 60.0;
    } else if (dn != 0 && mn >= 2 && s == 0 && sn <= 1) {
        // Minutes as a fraction.
        degrees = static_cast<double>(d) / dn;
        double rest = static_cast<double>(m) / mn;
        minutes = std::trunc(rest);
        seconds = (rest - minutes) * 60.0;
    } else {
        // With a zero denominator there is nothing to divide: the coordinate is shown as an empty
        // text, not reported as a failure.
        if (dn == 0 || mn == 0 || sn == 0)
            return true;
        degrees = static_cast<double>(d) / dn;
        minutes = static_cast<double>(m) / mn;
        seconds = static_cast<double>(s) / sn;
    }
    if (!out.Narrow(Printf("%g, %g' %.6f\"", degrees, minutes, seconds)))
        return false;
    // The low byte of the fourth numerator is a letter: 0x6E ('n') is appended as "N" directly
    // after the seconds. A zero byte adds nothing.
    if (v.count == 4) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(v.Numerator(3) & 0xFF)));
        if (letter != '\0')
            return out.Narrow(std::string(1, letter));
    }
    return true;
}

// Result of a tag-specific form: shown, failed, or left to the general rule.
enum class Form { Shown, Failed, General };

// Turns the result of an append into a final answer. A form that returns Failed is not tried again
// by the general rule; the caller blanks the buffer instead.
Form Done(bool ok)
{
    return ok ? Form::Shown : Form::Failed;
}

// Tries the two name tables first and the per-tag forms after them. A tag whose type, count or
// value does not suit its form drops out of the switch and returns General, so unusual entries are
// still shown by the plain rule.
Form FormatSpecial(const MetadataTagEntry* entry, const Values& v, ValueText& out)
{
    const uint16_t tag = entry->tag;

    for (const NamedRange& r : kNamedRanges) {
        if (r.tag != tag || !IsOne(entry, r.type))
            continue;
        uint32_t value = SingleValue(entry, v);
        if (value >= r.first && value <= r.last)
            return Done(out.Resource(r.firstId + (value - r.first)));
    }

    // A count of at least 1 is needed because the first byte is read below; whatever follows that
    // byte is ignored.
    if (entry->type == kTagTypeAscii && entry->count >= 1) {
        for (const NamedLetter& l : kNamedLetters) {
            if (l.tag == tag && static_cast<char>(v.Byte(0)) == l.letter)
                return Done(out.Resource(l.id));
        }
    }

    switch (tag) {
    case 0x9000:
    case 0xA000:
        if (entry->type == kTagTypeUndefined && entry->count == 4) {
            const char* c = reinterpret_cast<const char*>(v.data);
            // Four digits become major and minor numbers without the outer zeros: "0220" gives
            // "2.2", "0221" gives "2.21" and "0100" gives "1.0". Anything but digits goes to the
            // general rule, which shows the bytes in hexadecimal.
            if (std::isdigit(static_cast<unsigned char>(c[0])) && std::isdigit(static_cast<unsigned char>(c[1])) &&
                std::isdigit(static_cast<unsigned char>(c[2])) && std::isdigit(static_cast<unsigned char>(c[3]))) {
                std::string version;
                if (c[0] != '0')
                    version += c[0];
                version += c[1];
                version += '.';
                version += c[2];
                if (c[3] != '0')
                    version += c[3];
                return Done(out.Narrow(version));
            }
        }
        break;
    case 0x9101:
        if (entry->type == kTagTypeUndefined && entry->count == 4) {
            static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
            bool named = true;
            // Every byte must be at most 6 before it may index names. Bytes 1, 2, 3, 0 give
            // "YCbCr" and 4, 5, 6, 0 give "RGB", the 0 adding nothing.
            for (uint32_t i = 0; i < 4; ++i)
                named = named && v.Byte(i) <= 6;
            if (named) {
                std::string text;
                for (uint32_t i = 0; i < 4; ++i)
                    text += names[v.Byte(i)];
                return Done(out.Narrow(text));
            }
        }
        break;
    case 0x9201:
        // Shutter speed as an APEX value; a zero denominator has no value and is shown as such.
        if (IsOne(entry, kTagTypeSRational) && v.Denominator(0) != 0) {
            int32_t n = static_cast<int32_t>(v.Numerator(0)), d = static_cast<int32_t>(v.Denominator(0));
            double apex = static_cast<double>(n) / d;
            // The exposure time is 2 to the power -apex. 8/1 gives "1/256 s"; -2/1 takes the other
            // branch and gives "4.000000 s", as a fraction 1/x would round to nothing useful
            // there.
            if ((n >= 0) == (d > 0))
                return Done(out.Narrow(Printf("1/%.0f s", std::pow(2.0, apex))));
            return Done(out.Narrow(Printf("%f s", std::pow(2.0, -apex))));
        }
        break;
    case 0x9202:
    case 0x9205:
        // Aperture as an APEX value.
        if (IsOne(entry, kTagTypeRational) && v.Denominator(0) != 0) {
            // The f-number is the square root of 2 to the power apex: 4/1 gives "f/4.0", cut to
            // "f/4", and 5/1 gives "f/5.7".
            double apex = static_cast<double>(v.Numerator(0)) / v.Denominator(0);
            std::string text = Printf("f/%.1f", std::sqrt(std::pow(2.0, apex)));
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0)
                text.resize(text.size() - 2);
            return Done(out.Narrow(text));
        }
        break;
    case 0x9203:
        // Brightness as an APEX value.
        if (IsOne(entry, kTagTypeSRational)) {
            int32_t n = static_cast<int32_t>(v.Numerator(0)), d = static_cast<int32_t>(v.Denominator(0));
            // The numerator -1 is tested before the denominator, so it means unknown whatever the
            // denominator is. Otherwise 3/1 gives "8.000000 foot-Lamberts", and a zero denominator
            // goes to the general rule, which shows the infinity text.
            if (n == -1)
                return Done(out.Resource(kTextUnknown));
            if (d != 0)
                return Done(out.Narrow(Printf("%f foot-Lamberts", std::pow(2.0, static_cast<double>(n) / d))));
        }
        break;
    case 0x9206:
        if (IsOne(entry, kTagTypeRational)) {
            // Only these two numerators are special, whatever the denominator; other distances go
            // on to the general rule and its " m" suffix, so 25/10 becomes "2.5 m".
            if (v.Numerator(0) == 0)
                return Done(out.Resource(kTextUnknown));
            if (v.Numerator(0) == 0xFFFFFFFFu)
                return Done(out.Resource(kTextInfinity));
        }
        break;
    case 0x9209:
        if (IsOne(entry, kTagTypeShort))
            return Done(FormatFlash(v.Short(0), out));
        break;
    case 0x9214:
        if (entry->type == kTagTypeShort && entry->count >= 2 && entry->count <= 4) {
            // The count selects both the name and the number of fields, so no index reaches past
            // the values present. The check above limits it to 2..4, which leaves the default case
            // for 4 alone.
            switch (entry->count) {
            case 2:
                return Done(out.Resource(35241) && out.Narrow(Printf(" x= %d, y= %d", v.Short(0), v.Short(1))));
            case 3:
                return Done(out.Resource(35242) &&
                            out.Narrow(Printf(" x= %d, y= %d, d= %d", v.Short(0), v.Short(1), v.Short(2))));
            default:
                return Done(out.Resource(35243) && out.Narrow(Printf(" x= %d, y= %d, w= %d, h= %d", v.Short(0),
                                                                       v.Short(1), v.Short(2), v.Short(3))));
            }
        }
        break;
    case 0x9286:
        if (entry->type == kTagTypeUndefined)
            return entry->count < 8 ? Form::Failed : Done(FormatUserComment(v, out));
        break;
    case 0xB002:
    case 0xB004:
    case 0xB014:
    case 0xB016:
        // FormatCoordinate reads fractions 0 to 2 without checking, and fraction 3 when the count
        // is 4, so other counts must not reach it.
        if ((entry->type == kTagTypeRational || entry->type == kTagTypeSRational) &&
            (entry->count == 3 || entry->count == 4))
            return Done(FormatCoordinate(v, out));
        break;
    case 0xB007:
        // GPS time stamp: hours, minutes and seconds.
        if (entry->type == kTagTypeRational && entry->count == 3) {
            // As with coordinates, a zero denominator gives an empty text that counts as shown.
            if (v.Denominator(0) == 0 || v.Denominator(1) == 0 || v.Denominator(2) == 0)
                return Form::Shown;
            // Each part is padded with a blank to two characters and rounded to two significant
            // digits: 9/1, 5/1, 30/1 gives " 9: 5:30".
            return Done(out.Narrow(Printf("%2.2g:%2.2g:%2.2g", static_cast<double>(v.Numerator(0)) / v.Denominator(0),
                                          static_cast<double>(v.Numerator(1)) / v.Denominator(1),
                                          static_cast<double>(v.Numerator(2)) / v.Denominator(2))));
        }
        break;
    default:
        break;
    }
    return Form::General;
}

}  // namespace

// Returns 1 with the text in the buffer, or 0. An empty text with result 1 is possible, for
// instance for a time stamp with a zero denominator.
int FormatExifValueText(const ExifMetadataItem* entry, wchar_t* buffer, int length)
{
    if (buffer == nullptr || length <= 0)
        return 0;
    // Clearing comes before the checks on the entry, so each later early return leaves a
    // terminated, empty string.
    std::memset(buffer, 0, sizeof(wchar_t) * static_cast<size_t>(length));
    if (entry == nullptr || entry->type < kTagTypeByte || entry->type > kExifLastTagType)
        return 0;
    const void* data = MetadataValueData(entry, kExifLastTagType);
    if (data == nullptr)
        return 0;
    Values v{static_cast<const uint8_t*>(data), entry->count};
    ValueText out(buffer, length);

    bool ok;
    switch (FormatSpecial(entry, v, out)) {
    case Form::Shown:
        ok = out.Ok();
        break;
    case Form::Failed:
        ok = false;
        break;
    default: {
        const char* prefix = nullptr;
        const char* suffix = nullptr;
        for (const Decoration& d : kDecorations) {
            if (d.tag == entry->tag && (d.type == 0 || IsOne(entry, d.type))) {
                prefix = d.prefix;
                suffix = d.suffix;
            }
        }
        ok = FormatGeneral(entry, v, out, length, prefix, suffix);
        break;
    }
    }
    // A piece that did not fit may follow others already written; clearing the whole buffer keeps
    // a partial value from being shown.
    if (!ok)
        std::memset(buffer, 0, sizeof(wchar_t) * static_cast<size_t>(length));
    return ok ? 1 : 0;
}

// Writes one component as plain narrow text without names, units or simplification: 10/2500 stays
// "10/2500" and 10/0 stays "10/0". The buffer must have room for kExifComponentChars characters,
// as no length is passed.
int FormatExifComponent(const ExifMetadataItem* entry, char* buffer, uint32_t index)
{
    if (entry == nullptr || buffer == nullptr)
        return 0;
    buffer[0] = '\0';
    if (index >= entry->count || entry->type < kTagTypeByte || entry->type > kExifLastTagType)
        return 0;
    const void* data = MetadataValueData(entry, kExifLastTagType);
    if (data == nullptr)
        return 0;
    Values v{static_cast<const uint8_t*>(data), entry->count};
    std::string text;
    switch (entry->type) {
    case kTagTypeByte: text = Printf("%u", v.Byte(index)); break;
    case kTagTypeShort: text = Printf("%hu", v.Short(index)); break;
    case kTagTypeLong: text = Printf("%u", v.Long(index)); break;
    case kTagTypeRational: text = Printf("%u/%u", v.Numerator(index), v.Denominator(index)); break;
    case kTagTypeSByte: text = Printf("%d", static_cast<int8_t>(v.Byte(index))); break;
    case kTagTypeSShort: text = Printf("%hd", static_cast<short>(v.Short(index))); break;
    case kTagTypeSLong: text = Printf("%d", v.SLong(index)); break;
    case kTagTypeSRational:
        text = Printf("%d/%d", static_cast<int32_t>(v.Numerator(index)), static_cast<int32_t>(v.Denominator(index)));
        break;
    case kTagTypeFloat: text = Printf("%g", static_cast<double>(v.Float(index))); break;
    case kTagTypeDouble: text = Printf("%g", v.Double(index)); break;
    case kTagTypeUndefined:
        // Undefined bytes are given only for these three tags, and in decimal, unlike the
        // hexadecimal of the general rule. ASCII entries have no case and return 0 through the
        // default.
        if (entry->tag != 0x9101 && entry->tag != 0xA300 && entry->tag != 0xA301)
            return 0;
        text = Printf("%u", v.Byte(index));
        break;
    default:
        return 0;
    }
    // A text that would not fit with its terminator is refused, not cut, and the buffer stays
    // empty from the reset above.
    if (text.size() >= static_cast<size_t>(kExifComponentChars))
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}
