// What the track header and sample description of an ISO base media file (MP4, MOV, M4V) say about
// its first video track: the display rotation and the pixel aspect ratio.
//
// Windows' MPEG-4 source reports them on the stream's media type (MF_MT_VIDEO_ROTATION,
// MF_MT_PIXEL_ASPECT_RATIO). Wine's source reports neither, so the frame reader fills in what the
// media type lacks from the file itself.
#pragma once

#include <cstddef>
#include <cstdint>

struct IsoVideoTrackFacts {
    uint32_t rotation = 0;            // clockwise degrees the picture is turned for display: 0, 90, 180, 270
    bool hasPixelAspectRatio = false; // a 'pasp' box was found
    uint32_t parNumerator = 1;        // horizontal spacing
    uint32_t parDenominator = 1;      // vertical spacing
};

// Reads the first video track of a file; false when the file is no ISO base media file or has no
// video track. Reads at most the file's 'moov' box, which must be smaller than kMaxIsoMovieBytes.
bool ReadIsoVideoTrackFacts(const wchar_t* path, IsoVideoTrackFacts* facts);

// The same from a 'moov' box's contents (without its header).
bool ParseIsoMovieBox(const uint8_t* data, size_t size, IsoVideoTrackFacts* facts);

constexpr size_t kMaxIsoMovieBytes = 64 * 1024 * 1024;
