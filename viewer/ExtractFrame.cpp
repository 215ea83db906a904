#include "viewer/ExtractFrame.h"

#include "core/WinUtils.h"

HRESULT SaveExtractedFrame(const ExtractFrameRequest&)
{
    DebugTrace(L"Extract: saving frames needs the still-image export, which this build does not have\n");
    return E_NOTIMPL;
}
