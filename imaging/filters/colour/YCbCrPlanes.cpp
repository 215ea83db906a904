#include "imaging/filters/colour/YCbCrPlanes.h"

#include <cstring>

#include "core/CpuFeatures.h"
#include "imaging/filters/colour/YCbCrPlanesVector.h"

namespace {

int32_t* NewTable(int32_t (*entry)(int32_t))
{
    int32_t* table = new int32_t[256];
    for (int32_t i = 0; i < 256; ++i)
        table[i] = entry(i);
    return table;
}

}  // namespace

CRGBToYCbCrTables8::CRGBToYCbCrTables8()
{
    m_pRToY = NewTable([](int32_t i) { return 4899 * i; });
    m_pGToY = NewTable([](int32_t i) { return 9617 * i; });
    m_pBToY = NewTable([](int32_t i) { return 1868 * i + 8192; });
    m_pRToCb = NewTable([](int32_t i) { return -2765 * i; });
    m_pGToCb = NewTable([](int32_t i) { return -5427 * i; });
    m_pBToCb = NewTable([](int32_t i) { return 8192 * i + 2105343; });
    m_pRToCr = m_pBToCb;
    m_pGToCr = NewTable([](int32_t i) { return -6860 * i; });
    m_pBToCr = NewTable([](int32_t i) { return -1332 * i; });
}

CRGBToYCbCrTables8::~CRGBToYCbCrTables8()
{
    delete[] m_pRToY;
    delete[] m_pGToY;
    delete[] m_pBToY;
    delete[] m_pRToCb;
    delete[] m_pGToCb;
    delete[] m_pBToCb;  // also m_pRToCr
    delete[] m_pGToCr;
    delete[] m_pBToCr;
}

CYCbCrToRGBTables8::CYCbCrToRGBTables8()
{
    m_pCrToR = NewTable([](int32_t i) { return (22970 * (i - 128) + 8192) >> 14; });
    m_pCbToB = NewTable([](int32_t i) { return (29032 * (i - 128) + 8192) >> 14; });
    m_pCrToG = NewTable([](int32_t i) { return -11700 * (i - 128); });
    m_pCbToG = NewTable([](int32_t i) { return -5638 * (i - 128) + 8192; });
    m_pClampStorage = new uint8_t[768];
    std::memset(m_pClampStorage, 0, 256);
    for (int32_t i = 0; i < 256; ++i)
        m_pClampStorage[256 + i] = static_cast<uint8_t>(i);
    std::memset(m_pClampStorage + 512, 255, 256);
    m_pClamp = m_pClampStorage + 256;
}

CYCbCrToRGBTables8::~CYCbCrToRGBTables8()
{
    delete[] m_pCrToR;
    delete[] m_pCbToB;
    delete[] m_pCrToG;
    delete[] m_pCbToG;
    delete[] m_pClampStorage;
}

void BGRToYCbCrRow8(const CRGBToYCbCrTables8& t, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                    int32_t count, int32_t step)
{
    // The blocks compute the products the tables hold (each entry is its index times a weight, plus
    // a constant), so both roads give the same values.
    if (step == 3 && count >= 16 && ActiveIsa() == Isa::Avx2) {
        const int32_t done = BGRToYCbCrBlocks8Avx2(pixels, y, cb, cr, count);
        pixels += 3 * static_cast<size_t>(done);
        y += done;
        cb += done;
        cr += done;
        count -= done;
    }
    for (int32_t i = 0; i < count; ++i, pixels += step) {
        const uint8_t B = pixels[0], G = pixels[1], R = pixels[2];
        y[i] = static_cast<uint8_t>((t.m_pRToY[R] + t.m_pGToY[G] + t.m_pBToY[B]) >> 14);
        cb[i] = static_cast<uint8_t>((t.m_pRToCb[R] + t.m_pGToCb[G] + t.m_pBToCb[B]) >> 14);
        cr[i] = static_cast<uint8_t>((t.m_pRToCr[R] + t.m_pGToCr[G] + t.m_pBToCr[B]) >> 14);
    }
}

void RGBToYCbCrRow16(const uint16_t* pixels, uint16_t* y, uint16_t* cb, uint16_t* cr, int32_t count, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, pixels += step) {
        const uint32_t R = pixels[0], G = pixels[1], B = pixels[2];
        y[i] = static_cast<uint16_t>((4899u * R + 9617u * G + 1868u * B + 8192u) >> 14);
        cb[i] = static_cast<uint16_t>((8192u * B - 5427u * G - 2765u * R + 536879103u) >> 14);
        cr[i] = static_cast<uint16_t>((8192u * R - 6860u * G - 1332u * B + 536879103u) >> 14);
    }
}

void YCbCrToBGRRow8(const CYCbCrToRGBTables8& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                    uint8_t* pixels, int32_t count, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, pixels += step) {
        const int32_t Y = y[i];
        pixels[0] = t.m_pClamp[Y + t.m_pCbToB[cb[i]]];
        pixels[1] = t.m_pClamp[Y + ((t.m_pCrToG[cr[i]] + t.m_pCbToG[cb[i]]) >> 14)];
        pixels[2] = t.m_pClamp[Y + t.m_pCrToR[cr[i]]];
    }
}

namespace {

uint16_t Clamp16(int32_t v)
{
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

}  // namespace

void YCbCrToRGBRow16(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint16_t* pixels, int32_t count,
                     int32_t step)
{
    for (int32_t i = 0; i < count; ++i, pixels += step) {
        const int32_t Y = y[i], Cb = cb[i], Cr = cr[i];
        pixels[0] = Clamp16(Y + ((22970 * Cr - 752672768) >> 14));
        pixels[1] = Clamp16(Y + ((-5638 * Cb - 11700 * Cr + 568139776) >> 14));
        pixels[2] = Clamp16(Y + ((29032 * Cb - 951312384) >> 14));
        pixels[3] = 0;
    }
}
