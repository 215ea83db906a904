// Helpers of the metadata tests: EXIF entries built from values, owned for the test's duration.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/MetadataTagTables.h"

struct ExifEntryDeleter {
    void operator()(ExifMetadataItem* entry) const { DeleteExifMetadataItem(entry); }
};
using ExifEntryPtr = std::unique_ptr<ExifMetadataItem, ExifEntryDeleter>;

inline ExifEntryPtr MakeEntry(uint16_t tag, uint16_t type, uint32_t count, const void* values)
{
    return ExifEntryPtr(NewMetadataTagEntry(tag, type, count, values, kExifLastTagType));
}

inline ExifEntryPtr Shorts(uint16_t tag, std::vector<uint16_t> values)
{
    return MakeEntry(tag, kTagTypeShort, static_cast<uint32_t>(values.size()), values.data());
}

inline ExifEntryPtr Longs(uint16_t tag, uint16_t type, std::vector<uint32_t> values)
{
    return MakeEntry(tag, type, static_cast<uint32_t>(values.size()), values.data());
}

// Rational values {n0, d0, n1, d1, ...}; the type is RATIONAL or SRATIONAL.
inline ExifEntryPtr Rationals(uint16_t tag, uint16_t type, std::vector<int64_t> parts)
{
    std::vector<uint32_t> raw;
    for (int64_t p : parts)
        raw.push_back(static_cast<uint32_t>(p));
    return MakeEntry(tag, type, static_cast<uint32_t>(raw.size() / 2), raw.data());
}

inline ExifEntryPtr Bytes(uint16_t tag, uint16_t type, const std::string& bytes)
{
    return MakeEntry(tag, type, static_cast<uint32_t>(bytes.size()), bytes.data());
}

// ASCII value with its NUL counted.
inline ExifEntryPtr Ascii(uint16_t tag, const std::string& text)
{
    return MakeEntry(tag, kTagTypeAscii, static_cast<uint32_t>(text.size() + 1), text.c_str());
}
