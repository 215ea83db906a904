// The page writer: drives one encoder plug-in session for a save. It writes straight into a new
// file or, when the target exists, into a temporary file beside it, and replaces the target only
// after the encoder has finished, keeping the target's creation time. Without the replace-whole
// option the existing file's other pages are copied around the written ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/DIBLock.h"
#include "core/DIBPtr.h"
#include "core/PixelFormat.h"
#include "plugins/PlugInRecords.h"

class IE_PlugIn;
class Image;
class IReplaceCallback;

// The record of one page of a save: the encoder's 112-byte page record, the page bitmap and the
// reader lock that keeps its bits in place while the record points at them.
struct SaveImagePageInfo {
    IEP_PageS record{};
    CDIBPtr page;
    const void* bits = nullptr;
    std::optional<CDIBLockedBitsPointerAccess> lock;
    bool locked = false;

    // Takes the page and fills the header, format code and locked bits into the record; false when
    // the page is empty or its bits cannot be locked.
    bool SetPage(const CDIBPtr& bitmap);
};

// The {callback, context} record that encoder plug-ins call for progress.
struct EncoderProgressRecord {
    ProgressCallback callback;
    void* context;
};

class PageWriter {
public:
    // Begin results.
    static constexpr int32_t kNoTarget = -7;
    static constexpr int32_t kAlreadyStarted = -6;
    static constexpr int32_t kNoEncoder = -1;
    static constexpr int32_t kExistingUnreadable = -4;
    static constexpr int32_t kStartFailed = -5;
    // Page results.
    static constexpr int32_t kNoRecord = -7;
    static constexpr int32_t kBadPage = -6;
    static constexpr int32_t kNoSession = -2;
    static constexpr int32_t kEncoderFailed = -5;
    static constexpr int32_t kNoPixelFormat = -8;
    static constexpr int32_t kCopyFailed = -4;
    // Finish results.
    static constexpr int32_t kNotStarted = -6;
    static constexpr int32_t kAbandoned = -8;

    PageWriter();
    // Abandons an unfinished file.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // replaceWhole: an existing target is replaced as a whole by the pages written (its own pages
    // are neither read nor copied).
    int32_t Begin(uint32_t formatCode, const wchar_t* target, bool replaceWhole = false);
    int32_t AddPage(int32_t index, int32_t copies, const CDIBPtr& page, const IEP_PageS* record, void* settings,
                    ProgressCallback progress, void* context);
    int32_t EncodePage(const CDIBPtr& page, const IEP_PageS* record, void* settings, ProgressCallback progress,
                       void* context);
    int32_t CopyExistingPage(ProgressCallback progress, void* context);
    int32_t Finish(ProgressCallback progress, void* context, int32_t abandon, IReplaceCallback* replace,
                   int32_t replaceOption, int32_t replacing, int32_t developFlag, const wchar_t* developText);

    // The last plug-in result.
    int32_t GetStatus() const { return m_status; }
    IE_PlugIn* GetEncoder() const { return m_encoder; }
    // The file the encoder writes into (the target or the temporary file).
    const wchar_t* GetOutputPath() const { return m_file.path; }

private:
    void ClearPaths();

    IE_PlugIn* m_encoder = nullptr;
    int32_t m_formatIndex = -1;
    int32_t m_status = 0;
    void* m_session = nullptr;
    IEP_FileS m_file{};
    uint32_t m_startRecord[2] = {0, 1};
    int32_t m_pagesTaken = 0;
    int32_t m_pagesEncoded = 0;
    int32_t m_newFile = 1;
    wchar_t m_target[MAX_PATH] = {};
    wchar_t m_temporary[MAX_PATH] = {};
    std::shared_ptr<Image> m_existing;
    int32_t m_existingPageCount = 0;
};
