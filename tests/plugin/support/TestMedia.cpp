/*
 * Finds and loads the test media, scores pictures against reference frames and decodes single
 * frames directly through a Source Reader. File loading answers with an empty result instead of an
 * error, and that passes on: a missing reference file gives no frames, and matching against no
 * frames gives frame -1. DecodeNative needs Media Foundation started, so a MediaFoundationScope
 * must be alive around it.
 */
#include "plugin/support/TestMedia.h"

#include <mfapi.h>
#include <mfreadwrite.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::wstring MediaPath(const wchar_t* name)
{
    const char* folder = std::getenv("TRELMO_MEDIA_DIR");
    std::string narrow = folder != nullptr ? folder : ".";
    std::wstring path(narrow.begin(), narrow.end());
    path += L"/";
    path += name;
    wchar_t full[MAX_PATH] = {};
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // For a path too long for the buffer GetFullPathNameW returns the size it needs, so a length
    // of MAX_PATH or more means full was not filled.
    return length != 0 && length < MAX_PATH ? std::wstring(full) : path;
}

bool MediaExists(const wchar_t* name) { return GetFileAttributesW(MediaPath(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read counts as a failure, so callers see the whole file or nothing; an empty file
    // looks the same as a missing one.
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

ReferenceFrames LoadReferenceFrames(const wchar_t* clip, int first, int last, uint32_t width, uint32_t height)
{
    ReferenceFrames references;
    references.width = width;
    references.height = height;
    references.first = first;
    std::wstring name = clip;
    // For clip a.mp4 and frames 0 to 9 this gives a.mp4.ref0-9.bgra.
    name += L".ref" + std::to_wstring(first) + L"-" + std::to_wstring(last) + L".bgra";
    std::vector<uint8_t> all = ReadWholeFile(MediaPath(name.c_str()));
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    // A 4 x 2 picture takes 32 bytes, so a 70-byte file yields two frames and its last 6 bytes are
    // dropped. A zero size is excluded because the offset would never advance.
    for (size_t offset = 0; frameBytes != 0 && offset + frameBytes <= all.size(); offset += frameBytes)
        references.frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(offset),
                                       all.begin() + static_cast<std::ptrdiff_t>(offset + frameBytes));
    return references;
}

double MeanChannelDifference(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height)
{
    uint64_t sum = 0;
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pixels; ++i, a += 4, b += 4)
        sum += static_cast<uint64_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
    // One pixel that differs by 3, 0 and 6 gives 9 / 3 = 3.0.
    return pixels == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(pixels * 3);
}

ReferenceMatch BestReferenceMatch(const ReferenceFrames& references, const uint8_t* picture)
{
    ReferenceMatch match;
    for (size_t i = 0; i < references.frames.size(); ++i) {
        double difference =
            MeanChannelDifference(references.frames[i].data(), picture, references.width, references.height);
        // Strictly less, so the earliest of equally good frames wins.
        if (difference < match.difference) {
            match.difference = difference;
            match.frame = references.first + static_cast<int>(i);
        }
        if (difference > match.worst)
            match.worst = difference;
    }
    return match;
}

MediaFoundationScope::MediaFoundationScope()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

MediaFoundationScope::~MediaFoundationScope()
{
    // Shut down in the reverse order of start-up: Media Foundation before COM.
    MFShutdown();
    CoUninitialize();
}

bool DecodeNative(const wchar_t* clip, const GUID& subtype, LONGLONG position, DecodedFrame* frame)
{
    using Microsoft::WRL::ComPtr;
    constexpr DWORD kVideo = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateSourceReaderFromURL(MediaPath(clip).c_str(), nullptr, &reader)))
        return false;
    bool selected = false;
    // Native types are tried by index until one with the wanted subtype is accepted; a failed
    // query marks the end of the list.
    for (DWORD i = 0; !selected; ++i) {
        ComPtr<IMFMediaType> native;
        if (FAILED(reader->GetNativeMediaType(kVideo, i, &native)))
            break;
        GUID nativeSubtype{};
        native->GetGUID(MF_MT_SUBTYPE, &nativeSubtype);
        if (nativeSubtype == subtype)
            selected = SUCCEEDED(reader->SetCurrentMediaType(kVideo, nullptr, native.Get()));
    }
    if (!selected || FAILED(reader->GetCurrentMediaType(kVideo, &frame->type)))
        return false;
    // Other streams are switched off so that only video is read.
    reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    reader->SetStreamSelection(kVideo, TRUE);
    PROPVARIANT where;
    PropVariantInit(&where);
    where.vt = VT_I8;
    where.hVal.QuadPart = position;
    if (FAILED(reader->SetCurrentPosition(GUID_NULL, where)))
        return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        DWORD stream = 0, flags = 0;
        LONGLONG time = 0;
        ComPtr<IMFSample> sample;
        if (FAILED(reader->ReadSample(kVideo, 0, &stream, &flags, &time, &sample)) ||
            (flags & MF_SOURCE_READERF_ENDOFSTREAM))
            return false;
        // A read can succeed without a sample, for instance at a gap in the stream; 50 attempts
        // bound the loop.
        if (!sample)
            continue;
        ComPtr<IMFMediaBuffer> buffer;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&data, nullptr, &length)))
            return false;
        // Copied before Unlock, after which data is no longer valid.
        frame->bytes.assign(data, data + length);
        buffer->Unlock();
        return true;
    }
    return false;
}
