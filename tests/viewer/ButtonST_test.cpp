#include "viewer/ButtonST.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/WindowTestSupport.h"
#include "viewer/CursorPosition.h"

namespace {

constexpr COLORREF kKey = 0xE9EBEB;
constexpr COLORREF kStateColours[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};

// A 20 x 16 bitmap of one colour whose top-left 4 x 4 corner has the transparent colour.
HBITMAP MakeStateBitmap(COLORREF colour)
{
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 20, 16);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all = {0, 0, 20, 16};
    RECT corner = {0, 0, 4, 4};
    HBRUSH fill = ::CreateSolidBrush(colour);
    HBRUSH key = ::CreateSolidBrush(kKey);
    ::FillRect(dc, &all, fill);
    ::FillRect(dc, &corner, key);
    ::DeleteObject(fill);
    ::DeleteObject(key);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

// The window under a screen point as the buttons see it in these tests: the test window's child
// at that point, or the window itself, as if it lay over every other program's window (the real
// desktop is shared with the programs that run beside this one); g_cover, when set, lies over
// everything.
HWND g_testWindow = nullptr;
HWND g_cover = nullptr;

HWND TestWindowFromPoint(POINT point)
{
    if (g_cover != nullptr)
        return g_cover;
    RECT frame;
    if (g_testWindow == nullptr || !::GetWindowRect(g_testWindow, &frame) || !::PtInRect(&frame, point))
        return nullptr;
    POINT client = point;
    ::ScreenToClient(g_testWindow, &client);
    HWND child = ::ChildWindowFromPointEx(g_testWindow, client, CWP_SKIPINVISIBLE);
    return child != nullptr ? child : g_testWindow;
}

class ButtonSTTest : public ::testing::Test {
protected:
    ButtonSTTest() : m_previousSource(SetWindowFromPointSourceForTesting(&TestWindowFromPoint)) {}
    ~ButtonSTTest() override
    {
        SetWindowFromPointSourceForTesting(m_previousSource);
        g_testWindow = nullptr;
        g_cover = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateTop(300, 160));
        g_testWindow = parent;
        parent.Watch(WM_COMMAND);
        ASSERT_TRUE(button.Create(L"", WS_VISIBLE, CRect(10, 10, 40, 36), parent, 1424));
        ASSERT_EQ(SetStateBitmaps(button), CButtonST::BTNST_OK);
        PumpMessages();
        parent.Clear();
    }
    static DWORD SetStateBitmaps(CButtonST& target)
    {
        return target.SetBitmaps(MakeStateBitmap(kStateColours[0]), kKey, MakeStateBitmap(kStateColours[1]), kKey,
                                 MakeStateBitmap(kStateColours[2]), kKey, MakeStateBitmap(kStateColours[3]), kKey);
    }
    // Asks the parent to have the button drawn into a canvas, as the button's own paint does.
    void Draw(CButtonST& target, HDC dc, UINT state)
    {
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(target.GetDlgCtrlID());
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = target;
        item.hDC = dc;
        item.rcItem = {0, 0, 30, 26};
        EXPECT_EQ(parent.SendMessage(WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item)), TRUE);
    }
    COLORREF DrawnColour(UINT state)
    {
        CMemoryCanvas canvas(30, 26, RGB(1, 2, 3));
        Draw(button, canvas.DC(), state);
        return canvas.Pixel(10, 10);
    }
    int Clicks() const
    {
        int clicks = 0;
        for (const RecordedMessage& m : parent.Received(WM_COMMAND))
            if (LOWORD(m.wParam) == 1424 && HIWORD(m.wParam) == BN_CLICKED)
                ++clicks;
        return clicks;
    }
    void Hover()
    {
        button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        ASSERT_TRUE(button.IsMouseOver());
    }

    WindowFromPointSource m_previousSource;
    CRecordingParent parent;
    CButtonST button;
};

TEST_F(ButtonSTTest, BecomesOwnerDrawnAndKeepsItsType)
{
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_FALSE(button.IsCheckButton());
    EXPECT_FALSE(button.IsDefaultButton());
    EXPECT_EQ(button.SendMessage(WM_GETDLGCODE) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON),
              static_cast<LRESULT>(DLGC_UNDEFPUSHBUTTON));

    CButtonST check;
    ASSERT_TRUE(check.Create(L"", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(50, 10, 80, 36), parent, 1435));
    EXPECT_TRUE(check.IsCheckButton());
    EXPECT_EQ(check.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));

    CButtonST byDefault;
    ASSERT_TRUE(byDefault.Create(L"", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(90, 10, 120, 36), parent, 1436));
    EXPECT_TRUE(byDefault.IsDefaultButton());
    EXPECT_EQ(byDefault.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON, static_cast<LRESULT>(DLGC_DEFPUSHBUTTON));
    // BM_SETSTYLE records the default state and keeps the button owner-drawn.
    byDefault.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_FALSE(byDefault.IsDefaultButton());
    button.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_TRUE(button.IsDefaultButton());
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
}

TEST_F(ButtonSTTest, EachStateShowsItsImage)
{
    struct Case {
        UINT itemState;
        bool hover;
        int drawState;
    };
    const Case cases[] = {
        {0, false, CButtonST::STATE_NORMAL},
        {ODS_SELECTED, false, CButtonST::STATE_PRESSED},
        {ODS_SELECTED | ODS_FOCUS, true, CButtonST::STATE_PRESSED},
        {ODS_DISABLED, false, CButtonST::STATE_DISABLED},
        {ODS_FOCUS, false, CButtonST::STATE_HOVER},
        {0, true, CButtonST::STATE_HOVER},
    };
    for (const Case& c : cases) {
        if (c.hover)
            Hover();
        else
            button.SendMessage(WM_MOUSELEAVE);
        EXPECT_EQ(DrawnColour(c.itemState), kStateColours[c.drawState]) << c.itemState << " " << c.hover;
        EXPECT_EQ(button.GetDrawState(), c.drawState) << c.itemState << " " << c.hover;
    }
}

TEST_F(ButtonSTTest, FlatButtonLeavesHoverOnLeaveDeactivateDisableAndFocusLoss)
{
    const UINT endings[][2] = {
        {WM_MOUSELEAVE, 0}, {WM_KILLFOCUS, 0}, {WM_CANCELMODE, 0}, {WM_ACTIVATE, WA_INACTIVE}, {WM_ENABLE, FALSE},
    };
    for (const auto& ending : endings) {
        button.EnableWindow(TRUE);
        Hover();
        EXPECT_EQ(DrawnColour(0), kStateColours[CButtonST::STATE_HOVER]) << ending[0];
        button.SendMessage(ending[0], ending[1], 0);
        EXPECT_FALSE(button.IsMouseOver()) << ending[0];
        EXPECT_EQ(DrawnColour(0), kStateColours[CButtonST::STATE_NORMAL]) << ending[0];
    }
    // A move outside the button ends the hover too.
    Hover();
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(200, 100));
    EXPECT_FALSE(button.IsMouseOver());
}

TEST_F(ButtonSTTest, AMoveUnderAnotherWindowStartsNoHover)
{
    CButtonST other;
    ASSERT_TRUE(other.Create(L"", WS_VISIBLE, CRect(50, 10, 80, 36), parent, 1437));
    // What lies at the button's point instead: the parent, another control, the desktop.
    const HWND covers[] = {parent.m_hWnd, other.m_hWnd, ::GetDesktopWindow()};
    for (HWND cover : covers) {
        g_cover = cover;
        button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        EXPECT_FALSE(button.IsMouseOver()) << cover;
        EXPECT_EQ(DrawnColour(0), kStateColours[CButtonST::STATE_NORMAL]) << cover;
    }
    // Once nothing covers it, the same move starts the hover; a covered move ends it.
    g_cover = nullptr;
    Hover();
    EXPECT_EQ(DrawnColour(0), kStateColours[CButtonST::STATE_HOVER]);
    g_cover = parent.m_hWnd;
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(button.IsMouseOver());
}

TEST_F(ButtonSTTest, TransparentPixelsShowTheBackground)
{
    CMemoryCanvas unpainted(30, 26, RGB(1, 2, 3));
    Draw(button, unpainted.DC(), 0);
    EXPECT_EQ(unpainted.Pixel(1, 1), RGB(1, 2, 3));
    EXPECT_EQ(unpainted.Pixel(25, 20), RGB(1, 2, 3));  // outside the 20 x 16 image

    button.SetBkColor(RGB(40, 50, 60));
    button.EnableBackgroundPainting();
    CMemoryCanvas painted(30, 26, RGB(1, 2, 3));
    Draw(button, painted.DC(), 0);
    EXPECT_EQ(painted.Pixel(1, 1), RGB(40, 50, 60));
    EXPECT_EQ(painted.Pixel(25, 20), RGB(40, 50, 60));
    EXPECT_EQ(painted.Pixel(10, 10), kStateColours[0]);
}

TEST_F(ButtonSTTest, WithoutImagesOnlyFrameAndFocusAreDrawn)
{
    CButtonST plain;
    ASSERT_TRUE(plain.Create(L"", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(50, 10, 80, 36), parent, 1440));
    plain.SetFlat(FALSE);
    CMemoryCanvas canvas(30, 26, RGB(1, 2, 3));
    Draw(plain, canvas.DC(), ODS_FOCUS);
    EXPECT_EQ(canvas.Pixel(0, 10), RGB(0, 0, 0));    // the default button's frame
    EXPECT_EQ(canvas.Pixel(10, 10), RGB(1, 2, 3));   // nothing inside
    // The dotted focus rectangle, 3 inside the frame.
    EXPECT_TRUE(canvas.Pixel(4, 10) != RGB(1, 2, 3) || canvas.Pixel(4, 11) != RGB(1, 2, 3));

    // A flat button draws nothing at all without images.
    CButtonST flat;
    ASSERT_TRUE(flat.Create(L"", WS_VISIBLE, CRect(90, 10, 120, 36), parent, 1441));
    CMemoryCanvas flatCanvas(30, 26, RGB(1, 2, 3));
    Draw(flat, flatCanvas.DC(), ODS_FOCUS);
    EXPECT_EQ(flatCanvas.Pixel(0, 10), RGB(1, 2, 3));
    EXPECT_EQ(flatCanvas.Pixel(4, 10), RGB(1, 2, 3));
    EXPECT_EQ(flatCanvas.Pixel(4, 11), RGB(1, 2, 3));
}

TEST_F(ButtonSTTest, FailedBitmapsFreeEveryImage)
{
    EXPECT_EQ(button.SetBitmaps(MakeStateBitmap(kStateColours[0]), kKey, nullptr, kKey,
                                MakeStateBitmap(kStateColours[2]), kKey, MakeStateBitmap(kStateColours[3]), kKey),
              CButtonST::BTNST_INVALIDBITMAP);
    EXPECT_EQ(DrawnColour(0), RGB(1, 2, 3));
    EXPECT_EQ(button.SetBitmaps(1u, kKey, 2u, kKey, 3u, kKey, 4u, kKey), CButtonST::BTNST_INVALIDBITMAP);
    // The panel's resources load.
    EXPECT_EQ(button.SetBitmaps(9024u, kKey, 9023u, kKey, 9030u, kKey, 9028u, kKey), CButtonST::BTNST_OK);
    EXPECT_NE(DrawnColour(0), RGB(1, 2, 3));
}

TEST_F(ButtonSTTest, DoubleClickCountsAsASecondClick)
{
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    button.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpMessages();
    EXPECT_EQ(Clicks(), 2);

    MSG message = {button, WM_LBUTTONDBLCLK, 0, 0, 0, {}};
    button.PreTranslateMessage(&message);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST_F(ButtonSTTest, CheckButtonTogglesOnClickAndTheParentStillHearsIt)
{
    CButtonST check;
    ASSERT_TRUE(check.Create(L"", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(50, 10, 80, 36), parent, 1424));
    ASSERT_EQ(SetStateBitmaps(check), CButtonST::BTNST_OK);
    EXPECT_EQ(check.GetCheck(), 0);
    check.SendMessage(BM_CLICK);
    EXPECT_EQ(check.GetCheck(), 1);
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), 1);
    check.SendMessage(BM_CLICK);
    EXPECT_EQ(check.GetCheck(), 0);
    PumpMessages();
    EXPECT_EQ(Clicks(), 2);
    // Checked draws as pressed in check-button mode; a plain button ignores SetCheck.
    check.SetCheck(1);
    CMemoryCanvas canvas(30, 26, RGB(1, 2, 3));
    Draw(check, canvas.DC(), 0);
    EXPECT_TRUE(check.IsPressed());
    button.SetCheck(1);
    EXPECT_EQ(button.GetCheck(), 0);
    // BM_SETCHECK sets any button's check state; indeterminate counts as checked.
    button.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
    EXPECT_EQ(button.GetCheck(), 1);
    button.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    EXPECT_EQ(button.SendMessage(BM_GETCHECK), 0);
}

TEST_F(ButtonSTTest, ReflectedControlColourIsHollowAndTheRealPaintUsesTheImages)
{
    CMemoryCanvas canvas(4, 4, RGB(1, 2, 3));
    LRESULT brush = parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(canvas.DC()),
                                       reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(::GetStockObject(HOLLOW_BRUSH)));

    // The button draws itself into a print of its own (an owner-drawn button's WM_PRINTCLIENT asks
    // for the same drawing as its WM_PAINT).
    Capture picture = PrintClient(button, RGB(1, 2, 3));
    EXPECT_EQ(picture.Pixel(10, 10), kStateColours[CButtonST::STATE_NORMAL]);
}

TEST_F(ButtonSTTest, TooltipTextFromAStringThenUpdated)
{
    button.SetTooltipText(4u);
    ASSERT_NE(button.Tooltip().m_hWnd, nullptr);
    EXPECT_EQ(button.Tooltip().GetToolCount(), 1);
    button.SetTooltipText(L"Volume Mute: On");
    wchar_t text[80] = {};
    TOOLINFOW info = {};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(button.m_hWnd);
    info.lpszText = text;
    button.Tooltip().SendMessage(TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, L"Volume Mute: On");
    EXPECT_EQ(button.Tooltip().GetToolCount(), 1);
}

}  // namespace
