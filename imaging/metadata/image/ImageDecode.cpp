// DecodeImagePage: one decode run over the current page or every page of an image.
#include <windows.h>

#include "core/DIB.h"
#include "imaging/develop/settings/DevelopGroupFlags.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/settings/DevelopSettingsReader.h"
#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/metadata/image/Image.h"
#include "imaging/metadata/image/PageDecodeContext.h"
#include "plugins/PlugInKinds.h"

namespace {

// Image information flags of a file with several pages.
constexpr uint32_t kMultiPageFlags = 1 | 2;
// The RAW mode that also copies the camera information into the image's RAW record.
constexpr int32_t kRawModeCopyCamera = 5;

uint32_t RequestFlags(const PageDecodeOptions& o)
{
    uint32_t flags = 0;
    if (o.topDown != 0)
        flags |= kDecodeRequestTopDown;
    if (o.reduceColors != 0 && o.bitsPerPixel == 8)
        flags |= kDecodeRequestReduceColors;
    if (o.renderMetafile != 0)
        flags |= kDecodeRequestRenderMetafile;
    if (o.nearestResize != 0)
        flags |= kDecodeRequestNearestResize;
    if (o.oversampleMetafile != 0)
        flags |= kDecodeRequestOversample;
    if (o.unpremultiply != 0)
        flags |= kDecodeRequestUnpremultiply;
    return flags;
}

}  // namespace

int32_t DecodeImagePage(Image& image, const PageDecodeOptions& o)
{
    // 1. One run at a time.
    if (image.m_context)
        return 0;
    DWORD start = GetTickCount();
    try {
        // 2. The pages whose bitmaps go.
        const int32_t first = o.allPages != 0 ? 0 : image.m_currentPage;
        if (o.allPages != 0) {
            for (int i = 0; i < image.m_pages.GetCount(); ++i)
                image.ReleasePageBitmaps(i);
        } else {
            image.ReleasePageBitmaps(first);
        }

        // 3. Open.
        image.m_decodeDuration = 0;
        image.m_lastResult = 0;
        start = GetTickCount();
        const int32_t opened = image.Open();
        image.m_lastResult = opened;
        if (opened < 0) {
            // An image the caller holds open stays so; any other failure lets the source go.
            if (opened != Image::kBusy)
                image.Close();
            return 0;
        }

        // 4. The context of the run.
        image.m_context = std::make_unique<PageDecodeContext>(image.m_decoder, image.m_handle);
        image.m_rawMode = o.rawMode;
        const bool lumo = image.IsLumoFormat() != 0;
        const int32_t rawPlugIn = image.IsRawPlugInDescription();

        // 5. The first page's information.
        const int32_t read = image.ReadPageInfoUpTo(first);
        if (read != 0) {
            image.m_lastResult = o.allPages != 0 ? Image::kNoSuchPage : read;
        } else {
            // 6. Each page.
            for (int32_t page = first;;) {
                IImage::Page& record = *image.PageAt(page);
                const int32_t pageWidth = static_cast<int32_t>(record.info.width);
                const int32_t pageHeight = static_cast<int32_t>(record.info.height);
                SIZE target = FitSizeInBox(o.targetWidth, o.targetHeight, pageWidth, pageHeight);
                if (o.pixelCountLimit != 0 && (record.flags & IImage::Page::kScalable) != 0)
                    target = FitSizeToPixelCount(o.pixelCountLimit, pageWidth, pageHeight);

                PageDecodeRequest request;
                request.page = page;
                request.targetWidth = target.cx;
                request.targetHeight = target.cy;
                request.bitsPerPixel = o.bitsPerPixel;
                request.colorMode = o.colorMode;
                request.gamma = o.gamma;
                request.flags = 0;
                request.rawMode = o.rawMode;
                request.secondMode = o.secondMode;
                request.progress = o.progress;
                request.progressContext = o.progressContext;
                request.plain = o.plain;
                request.keepRawInfo = o.keepRawInfo;
                for (int i = 0; i < 3; ++i)
                    request.tailWords[i] = o.tailWords[i];
                request.rawPlugIn = rawPlugIn;

                if (o.keepRawInfo == 0 && image.GetDevelopSettingsText() != nullptr) {
                    CDevelopParams params(false);
                    DevelopGroupFlags found;
                    ReadDevelopSettingsXml(image.GetDevelopSettingsText(), params, found);
                    if ((params.Crop && params.Crop->Active != 0) || (params.Rotation && params.Rotation->Active != 0)) {
                        // The decoder's own size is remembered only while a size override stands
                        // in the page records; without one the page's size is the decoder's. A
                        // source of 0 x 0 would fit any box and make the target 0 x 0.
                        SIZE source{image.m_decoderWidth, image.m_decoderHeight};
                        if (source.cx == 0 && source.cy == 0)
                            source = SIZE{pageWidth, pageHeight};
                        DevelopInput input;
                        const SIZE fitted = FitSourceSizeToGeometry(target, source, params, input);
                        request.targetWidth = fitted.cx;
                        request.targetHeight = fitted.cy;
                    }
                    request.developSettings = image.GetDevelopSettingsText();
                    request.developSettingsLength = image.GetDevelopSettingsLength();
                }
                request.flags = RequestFlags(o);

                if (page > first && lumo)
                    image.m_context->ReleaseBitmaps();

                image.m_lastResult = image.m_context->Decode(request, SIZE{o.targetWidth, o.targetHeight});
                const uint32_t output = image.m_context->GetOutputFlags();
                record.flags |= IImage::Page::kDecoded;
                if ((output & kPageDecodeOutFlag2) != 0)
                    record.flags |= IImage::Page::kOutputFlag2;
                if ((output & kPageDecodeOutFlag4) != 0)
                    record.flags |= IImage::Page::kOutputFlag4;
                if ((output & kPageDecodeOutQuarterTurn) != 0)
                    record.flags |= IImage::Page::kQuarterTurn;

                // RAW mode 5 keeps the decoder's camera information in the image's record.
                const PageDecodeRequest& done = image.m_context->GetRequest();
                if (o.rawMode == kRawModeCopyCamera)
                    CopyRawCameraInformation(done.rawImageInfo, *image.m_rawImageInfo);
                if (o.keepRawInfo != 0) {
                    image.m_keptRawInfo = 1;
                    image.m_keptRawText = done.rawInfoText != nullptr ? done.rawInfoText : L"";
                    for (int i = 0; i < 4; ++i)
                        image.m_keptValues[i] = done.returnedValues[i];
                    image.m_hasKeptValues = 1;
                    *image.m_rawImageInfo = done.rawImageInfo;
                } else {
                    image.m_keptRawInfo = 0;
                }
                record.notAutoRotated = image.m_decoder->IsAutoRotated(image.m_handle) == 0 ? 1 : 0;

                // The bitmaps are taken out of the context, so that a page never gets those of the
                // page before it. A later page of a layered document whose bitmap has 1 or 8 bits
                // is a mask.
                const CDIBPtr standard = image.m_context->GetStandardDIB();
                const CDIBPtr deep = image.m_context->GetDeepDIB();
                CDIBPtr stored;
                const uint16_t standardBits = standard.IsNull() ? 0 : standard->GetBitCount();
                if (page > first && lumo && (standardBits == 1 || standardBits == 8)) {
                    record.standard = standard;
                    stored = standard;
                } else if (!deep.IsNull()) {
                    record.deep = deep;
                    stored = deep;
                } else {
                    record.standard = standard;
                    stored = standard;
                }
                image.m_context->ReleaseBitmaps();
                bool owned = false;
                if (HPALETTE palette = image.m_context->TakePalette(&owned)) {
                    if (owned) {
                        record.palette = palette;
                        record.flags |= IImage::Page::kHasPalette;
                    }
                }
                if (HENHMETAFILE metafile = image.m_context->TakeMetafile(&owned)) {
                    if (owned) {
                        record.metafile = metafile;
                        record.flags |= IImage::Page::kHasMetafile | IImage::Page::kScalable;
                    }
                }
                if (!stored.IsNull()) {
                    record.width = stored->GetWidth();
                    record.height = stored->GetHeight();
                    record.bitsPerPixel = stored->GetBitCount();
                } else {
                    record.width = request.targetWidth;
                    record.height = request.targetHeight;
                    record.bitsPerPixel = 24;
                }

                if (image.m_lastResult < 0)
                    break;
                if (o.allPages == 0 || (image.m_info.flags & kMultiPageFlags) == 0)
                    break;
                const int32_t next = page + 1;
                if (next >= Image::kMostPages)
                    break;
                const int32_t nextRead = image.ReadPageInfoUpTo(next);
                if (nextRead != 0) {
                    // 7. Running out of pages ends an all-pages run well.
                    image.m_lastResult = nextRead == Image::kNoSuchPage ? 0 : nextRead;
                    break;
                }
                page = next;
            }
        }
    } catch (...) {
        image.m_lastResult = -1;
    }

    // 8. The end of the run.
    image.Close();
    image.m_decodeDuration = GetTickCount() - start;
    return image.m_lastResult == 0 ? 1 : 0;
}
