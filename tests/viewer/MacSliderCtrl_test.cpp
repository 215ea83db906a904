#include "viewer/MacSliderCtrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/resource.h"
#include "support/WindowTestSupport.h"
#include "viewer/DpiScale.h"

namespace {

constexpr COLORREF kFace = 0x303030;
constexpr COLORREF kHighlight = 0xFF4040;
constexpr COLORREF kFrame = 0x5D5D5D;
constexpr COLORREF kShadeA = 0x808080;
constexpr COLORREF kShadeB = 0x101010;

class MacSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateTop(320, 120));
        parent.Watch(WM_HSCROLL);
        slider.SetColors(kFace, kHighlight, 0x808080, kFrame, kShadeA, kShadeB);
        ASSERT_TRUE(slider.Create(TBS_BOTH | TBS_NOTICKS | WS_VISIBLE, CRect(10, 10, 170, 40), parent, 1429));
        slider.SetRange(0, 100, FALSE);
        slider.SetBaseColor(0x5B5B5B);
        slider.SetSelectionColor(0xFF4040);
        slider.SetChannelColor(0xFFC4C4);
        PumpMessages();
        parent.Clear();
    }
    void TearDown() override { CDpiScale::SetDpiForTesting(0, 0); }

    // The position a click at x gives: min + (max - min) * (x - left) / width, in single precision,
    // rounded to a tenth and truncated.
    int ExpectedPos(int x) const
    {
        CRect channel = slider.GetChannelRect();
        float v = 100.0f * static_cast<float>(x - channel.left) / static_cast<float>(channel.Width());
        v = std::floor(10.0f * v + 0.5f) / 10.0f;
        int pos = static_cast<int>(v);
        return pos < 0 ? 0 : (pos > 100 ? 100 : pos);
    }
    std::vector<RecordedMessage> Scrolls()
    {
        PumpMessages();
        return parent.Received(WM_HSCROLL);
    }
    LRESULT CustomDraw(HDC dc, DWORD stage, DWORD_PTR item, const RECT& rect, UINT state, HWND target = nullptr)
    {
        NMCUSTOMDRAW draw = {};
        draw.hdr.hwndFrom = target != nullptr ? target : slider.m_hWnd;
        draw.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(draw.hdr.hwndFrom));
        draw.hdr.code = NM_CUSTOMDRAW;
        draw.dwDrawStage = stage;
        draw.hdc = dc;
        draw.rc = rect;
        draw.dwItemSpec = item;
        draw.uItemState = state;
        return parent.SendMessage(WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    }

    CRecordingParent parent;
    CMacSliderCtrl slider;
};

TEST_F(MacSliderTest, ClickDragAndReleasePostTheScrollSequence)
{
    CRect channel = slider.GetChannelRect();
    ASSERT_GT(channel.Width(), 10);
    int y = (channel.top + channel.bottom) / 2;
    int x1 = channel.left + channel.Width() / 4;
    int x2 = channel.left + channel.Width() * 3 / 5;
    int x3 = channel.right + 30;  // released beyond the channel's end
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x1, y));
    EXPECT_TRUE(slider.IsDragging());
    EXPECT_EQ(::GetCapture(), slider.m_hWnd);
    EXPECT_EQ(slider.GetPos(), ExpectedPos(x1));
    slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x2, y));
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x3, y));
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_EQ(::GetCapture(), nullptr);

    std::vector<RecordedMessage> scrolls = Scrolls();
    ASSERT_EQ(scrolls.size(), 4u);
    const int codes[] = {TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBPOSITION};
    // Each message carries the position at the time it was posted.
    const int positions[] = {ExpectedPos(x1), ExpectedPos(x2), 100, 100};
    for (size_t i = 0; i < scrolls.size(); ++i) {
        EXPECT_EQ(LOWORD(scrolls[i].wParam), codes[i]) << i;
        EXPECT_EQ(HIWORD(scrolls[i].wParam), positions[i]) << i;
        EXPECT_EQ(scrolls[i].lParam, reinterpret_cast<LPARAM>(slider.m_hWnd)) << i;
    }
    EXPECT_EQ(slider.GetPos(), 100);
    // A move without a drag reports nothing.
    parent.Clear();
    slider.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x1, y));
    EXPECT_TRUE(Scrolls().empty());
}

TEST_F(MacSliderTest, DerivedColoursLightenAndDarkenPerChannel)
{
    CMacSliderCtrl colours;
    colours.SetColors(RGB(20, 40, 60), 0, 0, 0, RGB(120, 40, 0), RGB(0, 140, 200));
    colours.SetBaseColor(RGB(230, 100, 30));
    EXPECT_EQ(colours.GetLightColor(), RGB(230, 151, 81));     // 230 + 51 would pass 255: stays
    EXPECT_EQ(colours.GetLighterColor(), RGB(230, 202, 132));
    EXPECT_EQ(colours.GetDarkColor(), RGB(179, 49, 30));       // 30 < 51: stays
    EXPECT_EQ(colours.GetDarkerColor(), RGB(128, 49, 30));
    EXPECT_EQ(colours.GetMidAColor(), RGB(70, 40, 30));        // background + (shade A - background) / 2
    EXPECT_EQ(colours.GetMidBColor(), RGB(60, 90, 100));       // shade A + (shade B - shade A) / 2
    EXPECT_EQ(LightenColor(RGB(205, 204, 0), 51), RGB(205, 255, 51));
    EXPECT_EQ(DarkenColor(RGB(51, 50, 255), 51), RGB(0, 50, 204));
}

TEST_F(MacSliderTest, PressedThumbIsDrawnDarkerAndRestoredAfterwards)
{
    CMemoryCanvas canvas(40, 20, RGB(1, 2, 3));
    RECT wide = {0, 0, 30, 12};  // wider than tall: drawn as a shape
    EXPECT_EQ(CustomDraw(canvas.DC(), CDDS_PREPAINT, 0, wide, 0), CDRF_NOTIFYITEMDRAW);
    EXPECT_EQ(CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_THUMB, wide, CDIS_SELECTED), CDRF_SKIPDEFAULT);
    EXPECT_EQ(canvas.Pixel(3, 3), DarkenColor(0x5B5B5B, 51));
    EXPECT_EQ(slider.GetBaseColor(), static_cast<COLORREF>(0x5B5B5B));
    EXPECT_EQ(CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_THUMB, wide, 0), CDRF_SKIPDEFAULT);
    EXPECT_EQ(canvas.Pixel(3, 3), static_cast<COLORREF>(0x5B5B5B));
    // Tics are left to the control.
    EXPECT_EQ(CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_TICS, wide, 0), CDRF_DODEFAULT);
}

TEST_F(MacSliderTest, UprightThumbIsTheDpiBitmapInAStepScaledSquare)
{
    struct Case {
        int dpi;
        UINT bitmap;
        int side;
    };
    const Case cases[] = {
        {96, IDB_VOLUME_THUMB_96, 13}, {120, IDB_VOLUME_THUMB_120, 16}, {144, IDB_VOLUME_THUMB_144, 19},
        {168, IDB_VOLUME_THUMB_144, 19}, {192, IDB_VOLUME_THUMB_192, 26},
    };
    for (const Case& c : cases) {
        CDpiScale::SetDpiForTesting(c.dpi, c.dpi);
        EXPECT_EQ(CMacSliderCtrl::ThumbBitmapId(), c.bitmap) << c.dpi;
        EXPECT_EQ(CMacSliderCtrl::ThumbBitmapSide(), c.side) << c.dpi;
        EXPECT_NE(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(c.bitmap), IMAGE_BITMAP, 0, 0, 0), nullptr);

        CMemoryCanvas canvas(60, 60, RGB(1, 2, 3));
        RECT tall = {20, 10, 30, 50};  // centre (25, 30)
        CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_THUMB, tall, 0);
        int left = 25 - c.side / 2;
        int top = 30 - c.side / 2;
        // The square's frame in the thumb-outline colour, exactly side pixels wide.
        EXPECT_EQ(canvas.Pixel(left, 30), kFrame) << c.dpi;
        EXPECT_EQ(canvas.Pixel(left + c.side - 1, 30), kFrame) << c.dpi;
        EXPECT_EQ(canvas.Pixel(left + c.side, 30), RGB(1, 2, 3)) << c.dpi;
        EXPECT_EQ(canvas.Pixel(25, top), kFrame) << c.dpi;
        EXPECT_EQ(canvas.Pixel(25, top - 1), RGB(1, 2, 3)) << c.dpi;
        // Inside: the bitmap, not the base colour's flat fill.
        EXPECT_NE(canvas.Pixel(left + 2, top + 2), RGB(1, 2, 3)) << c.dpi;
    }
}

TEST_F(MacSliderTest, ChannelIsLightBeforeTheThumbAndDarkAfterIt)
{
    slider.SetPos(50);
    CRect channel = slider.GetChannelRect();
    CRect client = slider.GetClientRect();
    CMemoryCanvas canvas(client.Width(), client.Height(), RGB(1, 2, 3));
    EXPECT_EQ(CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_CHANNEL, channel, 0), CDRF_SKIPDEFAULT);
    int x = channel.left + 50 * channel.Width() / 100;
    EXPECT_EQ(canvas.Pixel(channel.left + 2, channel.top + 2), RGB(255, 255, 255));
    EXPECT_EQ(canvas.Pixel(channel.left + 2, channel.top + 1), static_cast<COLORREF>(0xEBEBEB));
    EXPECT_EQ(canvas.Pixel(x - 1, channel.top + 2), RGB(255, 255, 255));
    EXPECT_EQ(canvas.Pixel(x + 2, channel.top + 2), static_cast<COLORREF>(0x353436));
    EXPECT_EQ(canvas.Pixel(channel.right - 2, channel.top + 4), static_cast<COLORREF>(0x39383A));

    // An empty range has no played part, and nothing divides by zero.
    slider.SetRange(7, 7, FALSE);
    CMemoryCanvas empty(client.Width(), client.Height(), RGB(1, 2, 3));
    CustomDraw(empty.DC(), CDDS_ITEMPREPAINT, TBCD_CHANNEL, channel, 0);
    EXPECT_EQ(empty.Pixel(channel.left + 2, channel.top + 2), static_cast<COLORREF>(0x353436));
}

TEST_F(MacSliderTest, SelectionIsFilledInTheSelectionColour)
{
    CMacSliderCtrl ranged;
    ranged.SetColors(kFace, kHighlight, 0x808080, kFrame, kShadeA, kShadeB);
    ASSERT_TRUE(ranged.Create(TBS_BOTH | TBS_NOTICKS | TBS_ENABLESELRANGE | WS_VISIBLE, CRect(10, 50, 170, 80), parent,
                              1430));
    ranged.SetRange(0, 100, FALSE);
    ranged.SetSelectionColor(0xFF4040);
    ranged.SendMessage(TBM_SETSEL, FALSE, MAKELPARAM(20, 40));
    CRect channel = ranged.GetChannelRect();
    CRect client = ranged.GetClientRect();
    CMemoryCanvas canvas(client.Width(), client.Height(), RGB(1, 2, 3));
    CustomDraw(canvas.DC(), CDDS_ITEMPREPAINT, TBCD_CHANNEL, channel, 0, ranged);
    int middle = channel.left + 30 * channel.Width() / 100;
    int outside = channel.left + 70 * channel.Width() / 100;
    EXPECT_EQ(canvas.Pixel(middle, (channel.top + channel.bottom) / 2), static_cast<COLORREF>(0xFF4040));
    EXPECT_NE(canvas.Pixel(outside, (channel.top + channel.bottom) / 2), static_cast<COLORREF>(0xFF4040));
}

TEST_F(MacSliderTest, BackgroundBrushAndNoErase)
{
    CMemoryCanvas canvas(4, 4, RGB(1, 2, 3));
    auto brush = reinterpret_cast<HBRUSH>(
        parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.DC()), reinterpret_cast<LPARAM>(slider.m_hWnd)));
    LOGBRUSH info = {};
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(::GetObjectW(brush, sizeof(info), &info), 0);
    EXPECT_EQ(info.lbColor, kFace);
    EXPECT_EQ(slider.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.DC())), 0);
    EXPECT_EQ(canvas.Pixel(1, 1), RGB(1, 2, 3));
}

TEST_F(MacSliderTest, RealPaintGoesThroughTheReflectedCustomDraw)
{
    slider.SetPos(80);
    CRect channel = slider.GetChannelRect();
    // The slider paints itself into a print of its own (the control's WM_PRINTCLIENT, which goes
    // through the same custom draw as its WM_PAINT).
    Capture picture = PrintClient(slider, RGB(1, 2, 3));
    EXPECT_EQ(picture.Pixel(channel.left + 3, channel.top + 2), RGB(255, 255, 255));
}

}  // namespace
