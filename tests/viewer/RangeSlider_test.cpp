#include "viewer/RangeSlider.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/WindowTestSupport.h"

namespace {

// A 208 x 20 slider: thumb width 10, thumb height 20, track width 188, margin 4.
class RangeSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateTop(320, 120));
        parent.Watch(RangeSliderChangedMessage());
        ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 218, 30), parent, 1428));
        ASSERT_TRUE(slider.SetBitmaps(9127, 0xE9EBEB, 9128, 0xE9EBEB, 9128, 0xE9EBEB, 9127, 0xE9EBEB));
        slider.SetRange(0.0, 100.0);
        slider.SetVisibleRange(0.0, 100.0);
        slider.SetSelection(0.0, 100.0);
        Paint();
        parent.Clear();
    }
    void Paint()
    {
        slider.Invalidate();
        slider.UpdateWindow();
    }
    std::vector<WPARAM> Codes() const
    {
        std::vector<WPARAM> codes;
        for (const RecordedMessage& m : parent.Received(RangeSliderChangedMessage()))
            codes.push_back(m.wParam);
        return codes;
    }
    void Send(UINT message, int x, int y = 10)
    {
        slider.SendMessage(message, message == WM_MOUSEMOVE ? MK_LBUTTON : 0, MAKELPARAM(x, y));
    }

    CRecordingParent parent;
    CRangeSlider slider;
};

TEST_F(RangeSliderTest, RegisteredNotificationIsTheNamedMessage)
{
    EXPECT_EQ(RangeSliderChangedMessage(),
              ::RegisterWindowMessageW(L"RANGE_CHANGED{2E7439A4-12DB-42a2-BB95-3462B3EC39CE}CRangeSlider"));
    EXPECT_NE(RangeSliderChangedMessage(), 0u);
    WNDCLASSEXW info = {sizeof(info)};
    EXPECT_TRUE(::GetClassInfoExW(AfxGetInstanceHandle(), L"MFCRangeSlider", &info));
    EXPECT_EQ(slider.GetTrackWidth(), 188);
}

TEST_F(RangeSliderTest, TrackClickAndDragNotifyPositionThenDragEnd)
{
    slider.SetPos(10.0);
    Paint();
    // Click on the track where the value is 25: x = 25% of the track + thumb height / 2.
    Send(WM_LBUTTONDOWN, 10 + 47);
    EXPECT_DOUBLE_EQ(slider.GetPos(), 47.0 / 188.0 * 100.0);
    EXPECT_TRUE(slider.IsDragging());
    EXPECT_EQ(::GetCapture(), slider.m_hWnd);
    Send(WM_MOUSEMOVE, 10 + 141);
    Send(WM_MOUSEMOVE, 10 + 141);  // no movement: no notification
    Send(WM_MOUSEMOVE, 500);       // past the end: clamped to the maximum
    Send(WM_LBUTTONUP, 500);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_POSITION_CHANGED, RANGE_POSITION_CHANGED, RANGE_POSITION_CHANGED,
                                            RANGE_POSITION_DRAG_ENDED}));
    EXPECT_DOUBLE_EQ(slider.GetPos(), 100.0);
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(RangeSliderTest, ClickAtTheCurrentValueOnlyReportsTheRelease)
{
    slider.SetPos(50.0);
    Paint();
    // The value's pixel is 94; the thumb's centre is 10 further on.
    Send(WM_LBUTTONDOWN, 104);
    EXPECT_TRUE(Codes().empty());
    Send(WM_LBUTTONUP, 104);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_POSITION_DRAG_ENDED}));
    EXPECT_DOUBLE_EQ(slider.GetPos(), 50.0);
}

TEST_F(RangeSliderTest, NarrowingTheRangeMovesTheSelectionEnd)
{
    slider.SetRange(0.0, 50.0);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_END_CHANGED}));
    EXPECT_DOUBLE_EQ(slider.GetEnd(), 50.0);
    EXPECT_DOUBLE_EQ(slider.GetStart(), 0.0);
    parent.Clear();
    // A range above the selection moves both ends up.
    slider.SetRange(60.0, 80.0);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_START_CHANGED, RANGE_SELECTION_END_CHANGED}));
    EXPECT_DOUBLE_EQ(slider.GetStart(), 60.0);
    EXPECT_DOUBLE_EQ(slider.GetEnd(), 60.0);
    // The arguments may come in either order.
    slider.SetRange(90.0, 10.0);
    EXPECT_DOUBLE_EQ(slider.GetMin(), 10.0);
    EXPECT_DOUBLE_EQ(slider.GetMax(), 90.0);
}

TEST_F(RangeSliderTest, WithoutShowSelectionNoClickStartsASelectionDrag)
{
    slider.SetSelection(20.0, 60.0);
    Paint();
    parent.Clear();
    // Where the start and end thumbs would be.
    for (int x : {10 + 37, 10 + 112}) {
        Send(WM_LBUTTONDOWN, x);
        Send(WM_MOUSEMOVE, x + 20);
        Send(WM_LBUTTONUP, x + 20);
    }
    for (WPARAM code : Codes())
        EXPECT_TRUE(code == RANGE_POSITION_CHANGED || code == RANGE_POSITION_DRAG_ENDED) << code;
    EXPECT_DOUBLE_EQ(slider.GetStart(), 20.0);
    EXPECT_DOUBLE_EQ(slider.GetEnd(), 60.0);
}

TEST_F(RangeSliderTest, SelectionThumbDragsReportStartOrEndThenTheirEnd)
{
    slider.SetShowSelection(TRUE);
    slider.SetSelection(20.0, 60.0);
    slider.SetPos(90.0);
    Paint();
    parent.Clear();
    // Start thumb: {start pixel, 0, start pixel + 10, 20}; start pixel of 20 is 38.
    Send(WM_LBUTTONDOWN, 38 + 5);
    Send(WM_MOUSEMOVE, 38 + 5 + 19);
    Send(WM_LBUTTONUP, 38 + 5 + 19);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_START_CHANGED, RANGE_SELECTION_DRAG_ENDED}));
    EXPECT_NEAR(slider.GetStart(), 57.0 / 188.0 * 100.0, 1e-9);
    parent.Clear();
    // End thumb: {10 + end pixel, 0, 20 + end pixel, 20}; end pixel of 60 is 113. Dragged left past
    // the start it stops at the start.
    Paint();
    Send(WM_LBUTTONDOWN, 10 + 113 + 5);
    Send(WM_MOUSEMOVE, 0);
    Send(WM_LBUTTONUP, 0);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_END_CHANGED, RANGE_SELECTION_DRAG_ENDED}));
    EXPECT_DOUBLE_EQ(slider.GetEnd(), slider.GetStart());
}

TEST_F(RangeSliderTest, ArrowKeysMoveTheSelectionByTrackSteps)
{
    slider.SetRange(0.0, 188.0);  // one unit per pixel
    slider.SetSelection(10.0, 20.0);
    Paint();
    parent.Clear();
    slider.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_DOUBLE_EQ(slider.GetStart(), 11.0);
    EXPECT_DOUBLE_EQ(slider.GetEnd(), 21.0);
    slider.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    slider.SendMessage(WM_KEYDOWN, VK_UP, 0);  // not an arrow of a horizontal slider
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_MOVED, RANGE_SELECTION_MOVED}));

    // With Shift only the end moves, and the start is reported.
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
    parent.Clear();
    slider.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_SELECTION_START_CHANGED}));
    EXPECT_DOUBLE_EQ(slider.GetStart(), 10.0);
    EXPECT_DOUBLE_EQ(slider.GetEnd(), 19.0);

    // The selection does not leave the track.
    slider.SetSelection(0.0, 5.0);
    parent.Clear();
    slider.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(slider.SendMessage(WM_GETDLGCODE), DLGC_WANTARROWS);
}

TEST_F(RangeSliderTest, EmptyRangeAndEmptyTrackNeverDivideByZero)
{
    slider.SetRange(5.0, 5.0);
    Paint();
    parent.Clear();
    slider.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(Codes().empty());
    Send(WM_LBUTTONDOWN, 120);
    Send(WM_MOUSEMOVE, 150);
    Send(WM_LBUTTONUP, 150);
    EXPECT_DOUBLE_EQ(slider.GetPos(), 5.0);

    // A slider no wider than its two thumb margins has no track.
    CRangeSlider narrow;
    ASSERT_TRUE(narrow.Create(WS_CHILD | WS_VISIBLE, CRect(10, 40, 30, 60), parent, 1500));
    narrow.SetRange(0.0, 100.0);
    narrow.SetPos(30.0);
    narrow.UpdateWindow();
    EXPECT_EQ(narrow.GetTrackWidth(), 0);
    parent.Clear();
    narrow.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    narrow.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(15, 10));
    narrow.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(19, 10));
    narrow.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(19, 10));
    EXPECT_DOUBLE_EQ(narrow.GetPos(), 30.0);
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{RANGE_POSITION_DRAG_ENDED}));
}

TEST_F(RangeSliderTest, ReversedSliderStoresNegatedValues)
{
    CRangeSlider reversed;
    reversed.SetReversed(TRUE);
    reversed.SetRange(0.0, 100.0);
    reversed.SetSelection(20.0, 80.0);
    reversed.SetPos(30.0);
    EXPECT_DOUBLE_EQ(reversed.GetMin(), 0.0);
    EXPECT_DOUBLE_EQ(reversed.GetMax(), 100.0);
    EXPECT_DOUBLE_EQ(reversed.GetStart(), 20.0);
    EXPECT_DOUBLE_EQ(reversed.GetEnd(), 80.0);
    EXPECT_DOUBLE_EQ(reversed.GetPos(), 30.0);
    reversed.SetPos(150.0);
    EXPECT_DOUBLE_EQ(reversed.GetPos(), 100.0);
}

TEST_F(RangeSliderTest, SetBitmapsNeedsAllFour)
{
    EXPECT_FALSE(slider.SetBitmaps(9127, 0xE9EBEB, 9128, 0xE9EBEB, 1, 0xE9EBEB, 9127, 0xE9EBEB));
    // Nothing is kept: the thumb is no longer drawn.
    slider.SetPos(50.0);
    Paint();
    HDC dc = ::GetDC(slider);
    COLORREF underThumb = ::GetPixel(dc, 98, 5);
    ::ReleaseDC(slider, dc);
    EXPECT_EQ(underThumb, static_cast<COLORREF>(0xFAC97F));
}

TEST_F(RangeSliderTest, PaintsBackgroundTrackPlayedPartAndThumb)
{
    parent.SetStaticBrush(RGB(10, 20, 30));
    slider.SetTrackFillColor(RGB(0, 0, 0));
    slider.SetTrackOutlineColor(0x3A3A3A);
    slider.SetSelectionColor(0xFFFFFF);
    slider.SetPos(50.0);
    Paint();
    HDC dc = ::GetDC(slider);
    Capture picture = CaptureDC(dc, 0, 0, 208, 20);
    ::ReleaseDC(slider, dc);
    // Background from the parent's WM_CTLCOLORSTATIC brush (above the track, left of the thumbs).
    EXPECT_EQ(picture.Pixel(2, 1), RGB(10, 20, 30));
    // Played part up to the value, unplayed track after it (inside the outline).
    EXPECT_EQ(picture.Pixel(40, 12), static_cast<COLORREF>(0xFAC97F));
    EXPECT_EQ(picture.Pixel(160, 12), RGB(0, 0, 0));
    EXPECT_EQ(picture.Pixel(160, 4), static_cast<COLORREF>(0x3A3A3A));
    // The highlight lines a quarter down the played part.
    EXPECT_EQ(picture.Pixel(40, 7), static_cast<COLORREF>(0xB46543));
    EXPECT_EQ(picture.Pixel(40, 8), static_cast<COLORREF>(0xB64C01));
    // The thumb bitmap is drawn at the value's pixel: its centre is not the track.
    COLORREF centre = picture.Pixel(98, 5);
    EXPECT_NE(centre, static_cast<COLORREF>(0xFAC97F));
    EXPECT_NE(centre, RGB(0, 0, 0));
}

}  // namespace
