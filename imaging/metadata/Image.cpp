#include "imaging/metadata/Image.h"

#include "plugins/PlugInRecords.h"

Image::Image(const wchar_t* path, uint32_t flags) : m_source(std::make_shared<FileImageSource>(path)), m_flags(flags) {}

Image::Image(std::shared_ptr<ImageSource> source) : m_source(std::move(source)) {}

uint32_t Image::GetFormatCode()
{
    // The code comes from the decoder that opens the image; none does here.
    return kFormatCodeNone;
}

bool Image::IsDeepFormat()
{
    const uint32_t code = GetFormatCode();
    return code == kFormatCodeLUMO || code == kFormatCodeTIFF || code == MakeFourCC('P', 'N', 'G') ||
           code == MakeFourCC('A', 'V', 'I', 'F') || code == MakeFourCC('J', 'X', 'L');
}

bool Image::IsLumoFormat()
{
    return GetFormatCode() == kFormatCodeLUMO;
}

int32_t Image::GetPageCount()
{
    CountPages();
    return 0;
}

int32_t Image::CountPages()
{
    m_lastResult = kNoDecoder;
    return m_lastResult;
}

int32_t Image::SelectPage(int32_t page)
{
    // A page can only be selected once its page record was read, which needs an open image.
    (void)page;
    return -9;
}

int32_t Image::GetPageWidth(int32_t)
{
    return 0;
}

int32_t Image::GetPageHeight(int32_t)
{
    return 0;
}

bool Image::IsHighBitDepth(int32_t)
{
    return false;
}

CDIBPtr Image::GetPageDIB(int32_t)
{
    return CDIBPtr();
}

CDIBPtr Image::GetRenderedPageDIB(int32_t)
{
    return CDIBPtr();
}

CDIBPtr Image::GetDecodedPageDIB(int32_t)
{
    return CDIBPtr();
}

MD_MetadataList* Image::GetPageMetadata(int32_t, int32_t, const GUID*)
{
    return nullptr;
}

MetadataTagEntry* Image::ReadPageXmpMetadata(int32_t)
{
    return nullptr;
}

RAWImageInfo* Image::GetAttachedRecord()
{
    return nullptr;
}

void Image::ClearPages(int32_t) {}

int32_t DecodeImagePage(Image& image, const DecodeImageOptions&)
{
    image.SetLastResult(Image::kNoDecoder);
    return 0;
}

void WriteCroppedRotatedSizeXml(Image& image, const wchar_t* text, size_t length)
{
    if (text != nullptr)
        image.SetStoredText(text, length);
}
