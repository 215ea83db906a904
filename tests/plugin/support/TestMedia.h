// Shared helpers of the decoder tests: where the generated media are, ffmpeg's reference decodes,
// picture comparison and Media Foundation start-up.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

// Full Windows path of a generated clip (the folder comes from TRELMO_MEDIA_DIR).
std::wstring MediaPath(const wchar_t* name);
bool MediaExists(const wchar_t* name);
std::vector<uint8_t> ReadWholeFile(const std::wstring& path);

// ffmpeg's decode of frames first..last of a clip, as 32-bit B,G,R,A rows from the top.
struct ReferenceFrames {
    uint32_t width = 0;
    uint32_t height = 0;
    int first = 0;
    std::vector<std::vector<uint8_t>> frames;
};
ReferenceFrames LoadReferenceFrames(const wchar_t* clip, int first, int last, uint32_t width, uint32_t height);

// Mean absolute difference per colour channel (B, G, R; the fourth byte is ignored) of two
// pictures of 32-bit pixels with the same size.
double MeanChannelDifference(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height);

struct ReferenceMatch {
    int frame = -1;        // frame number of the best match
    double difference = 1e9;
    double worst = 0;      // difference to the reference frame that matches least
};
// The reference frame closest to a picture of 32-bit rows from the top.
ReferenceMatch BestReferenceMatch(const ReferenceFrames& references, const uint8_t* picture);

// Media Foundation for the calling thread, for the length of a test.
class MediaFoundationScope {
public:
    MediaFoundationScope();
    ~MediaFoundationScope();
};

// One frame as Wine's Source Reader decodes it in a native type: the type and the buffer's bytes.
struct DecodedFrame {
    Microsoft::WRL::ComPtr<IMFMediaType> type;
    std::vector<uint8_t> bytes;
};
// Reads the first sample at or after `position` (100 ns) in the native type of the given subtype.
bool DecodeNative(const wchar_t* clip, const GUID& subtype, LONGLONG position, DecodedFrame* frame);
