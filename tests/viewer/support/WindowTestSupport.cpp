/*
 * Gives window tests a parent that records messages, a timer that operates modal dialogs, and
 * captures written as PNG files. CaptureWindow repaints a window and lets CaptureDC copy its
 * pixels into a Capture, while PrintClient has the window draw into a CMemoryCanvas first;
 * WritePng encodes either result. A ModalDriver must be constructed before the call that opens the
 * dialog, because its ticks are dispatched by that dialog's message loop. One file-level pointer
 * leads from the timer callback to the driver, so only the newest driver gets ticks. The pump, the
 * timer and the window search all work on the calling thread.
 */
#include "WindowTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <set>

// ---------------------------------------------------------------------------------------------
// CRecordingParent

CRecordingParent::~CRecordingParent()
{
    if (m_staticBrush != nullptr)
        ::DeleteObject(m_staticBrush);
}

BOOL CRecordingParent::CreateTop(int width, int height, const wchar_t* title)
{
    const wchar_t* cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                             reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    // Test programs run side by side on one screen: spread their windows out.
    int slot = static_cast<int>(::GetCurrentProcessId() % 12);
    // The slot runs from 0 to 11, in four columns and three rows. Slot 7 is column 3, row 1, so
    // its window opens at 20 + 900 = 920 across and 20 + 320 = 340 down.
    if (!CreateEx(0, cls, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20 + (slot % 4) * 300,
                  20 + (slot / 4) * 320, width, height, nullptr, nullptr))
        return FALSE;
    ::SetForegroundWindow(m_hWnd);
    ::UpdateWindow(m_hWnd);
    return TRUE;
}

// Replaces and frees the previous brush. Nothing is repainted here: controls show the new colour
// the next time they ask for it.
void CRecordingParent::SetStaticBrush(COLORREF colour)
{
    if (m_staticBrush != nullptr)
        ::DeleteObject(m_staticBrush);
    m_staticBrush = ::CreateSolidBrush(colour);
}

// Returns copies in order of arrival, empty if none came. An lParam that was a pointer is kept as
// a bare value, so what it pointed to may be gone by now.
std::vector<RecordedMessage> CRecordingParent::Received(UINT message) const
{
    std::vector<RecordedMessage> out;
    for (const RecordedMessage& m : m_received)
        if (m.message == message)
            out.push_back(m);
    return out;
}

LRESULT CRecordingParent::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before any handling, so messages answered below are kept too. A message watched
    // twice is recorded twice.
    for (UINT watched : m_watched)
        if (watched == message)
            m_received.push_back({message, wParam, lParam});
    if (message == WM_CTLCOLORSTATIC && m_staticBrush != nullptr) {
        LRESULT result = 0;
        // The control itself may answer first; the test's brush is only the fallback.
        if (ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &result))
            return result;
        return reinterpret_cast<LRESULT>(m_staticBrush);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------

void PumpMessages()
{
    MSG msg;
    // The null window filter also fetches thread messages such as the ModalDriver's timer, so a
    // Tick can run from inside this loop. PeekMessageW does not wait, so an empty queue ends it.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

namespace {

// Carries the criteria into the enumeration callback and the answer out. It can live on the
// caller's stack because EnumThreadWindows returns only after the last callback.
struct FindRequest {
    const wchar_t* className;
    const wchar_t* title;
    HWND found;
};

// TRUE continues the enumeration and FALSE stops it, so the first visible match wins. Class and
// title are compared whole and with case.
BOOL CALLBACK FindInThread(HWND window, LPARAM lParam)
{
    auto* request = reinterpret_cast<FindRequest*>(lParam);
    if (!::IsWindowVisible(window))
        return TRUE;
    wchar_t text[256] = {};
    if (request->className != nullptr) {
        ::GetClassNameW(window, text, 256);
        if (wcscmp(text, request->className) != 0)
            return TRUE;
    }
    if (request->title != nullptr) {
        ::GetWindowTextW(window, text, 256);
        if (wcscmp(text, request->title) != 0)
            return TRUE;
    }
    request->found = window;
    return FALSE;
}

// A timer callback without a window has no room for a user pointer, so the current driver is
// reached through this one.
ModalDriver* g_activeDriver = nullptr;

}  // namespace

HWND FindThreadWindow(const wchar_t* className, const wchar_t* title)
{
    FindRequest request = {className, title, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindInThread, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

// ---------------------------------------------------------------------------------------------
// ModalDriver

ModalDriver::ModalDriver(std::function<HWND()> find, std::vector<Step> steps, std::function<void(HWND)> cancel,
                         DWORD timeoutMs)
    : m_find(std::move(find)), m_steps(std::move(steps)), m_cancel(std::move(cancel)),
      m_deadline(::GetTickCount() + timeoutMs)
{
    g_activeDriver = this;
    // With no window, the given id is ignored and the system returns its own, which the destructor
    // needs. Ticks arrive in this thread's queue about every 20 ms, so the dialog must run on the
    // same thread.
    m_timer = ::SetTimer(nullptr, 0, 20, OnTimer);
}

ModalDriver::~ModalDriver()
{
    if (m_timer != 0)
        ::KillTimer(nullptr, m_timer);
    // The comparison keeps an older driver from disconnecting a newer one that has taken over.
    if (g_activeDriver == this)
        g_activeDriver = nullptr;
}

void CALLBACK ModalDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_activeDriver != nullptr)
        g_activeDriver->Tick();
}

void ModalDriver::Tick()
{
    // A step that pumps messages must not run the next steps inside itself.
    if (m_busy)
        return;
    HWND dialog = m_find();
    // The signed difference survives the wrap of the tick counter: with a deadline of 0x10 and a
    // count of 0xFFFFFFF0 it is -32, so time is not up yet. The test comes before Finished, so a
    // dialog still open after the last step can be cancelled as well.
    if (static_cast<int>(::GetTickCount() - m_deadline) > 0) {
        // m_timedOut is set right after this, so cancel runs at most once.
        if (!m_timedOut && dialog != nullptr && m_cancel)
            m_cancel(dialog);
        m_timedOut = true;
        return;
    }
    if (dialog == nullptr || Finished())
        return;
    m_dialog = dialog;
    // Advanced before the step runs, so a last step that closes the dialog already counts and
    // Finished answers true.
    Step step = m_steps[m_next++];
    // A step may call CaptureWindow, which pumps messages and can deliver the next tick while the
    // step is still at work.
    m_busy = true;
    step(dialog);
    m_busy = false;
}

// ---------------------------------------------------------------------------------------------
// Captures and PNG files

size_t Capture::DistinctColours() const
{
    std::set<uint32_t> colours;
    // Packs each pixel as 0xRRGGBB; an empty capture gives 0.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.insert((static_cast<uint32_t>(rgb[i]) << 16) | (static_cast<uint32_t>(rgb[i + 1]) << 8) | rgb[i + 2]);
    return colours.size();
}

Capture CaptureDC(HDC source, int x, int y, int width, int height)
{
    Capture capture;
    // The empty capture keeps width and height 0, which WritePng refuses.
    if (width <= 0 || height <= 0)
        return capture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so the first row in memory is the top one. At
    // 32 bits a pixel the rows need no padding, and one running index covers the picture.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = ::CreateCompatibleDC(source);
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    ::GdiFlush();
    capture.width = width;
    capture.height = height;
    capture.rgb.resize(static_cast<size_t>(width) * height * 3);
    // GdiFlush above has finished the batched blit; the bitmap's memory may be read directly only
    // after that.
    auto* pixels = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Memory holds blue, green, red and an unused byte: 10 20 30 00 becomes 30 20 10.
        capture.rgb[i * 3 + 0] = pixels[i * 4 + 2];
        capture.rgb[i * 3 + 1] = pixels[i * 4 + 1];
        capture.rgb[i * 3 + 2] = pixels[i * 4 + 0];
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return capture;
}

Capture CaptureWindow(HWND window)
{
    // The window and its children belong to this thread: RDW_UPDATENOW paints them before it
    // returns; what else is queued is dispatched before the pixels are read.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    // Only the size is used: a window DC has its origin at the window's own corner, frame
    // included.
    RECT rect;
    ::GetWindowRect(window, &rect);
    HDC dc = ::GetWindowDC(window);
    Capture capture = CaptureDC(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
    ::ReleaseDC(window, dc);
    return capture;
}

Capture PrintClient(HWND window, COLORREF fill)
{
    RECT client = {};
    ::GetClientRect(window, &client);
    CMemoryCanvas canvas(client.right, client.bottom, fill);
    ::PrintWindow(window, canvas.DC(), PW_CLIENTONLY);
    return CaptureDC(canvas.DC(), 0, 0, client.right, client.bottom);
}

namespace {

// The CRC-32 that PNG prescribes. As it is inverted on entry and exit, an earlier result can be
// passed as crc to continue over more data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores its numbers high byte first: 520 is written as 00 00 02 08.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The length counts the data alone, while the checksum covers type and data, hence the joined
// buffer. The type must have four characters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

}  // namespace

// Expects rgb to hold width * height * 3 bytes, as CaptureDC fills it.
bool WritePng(const std::wstring& path, const Capture& capture)
{
    if (capture.width <= 0 || capture.height <= 0)
        return false;
    // Scanlines with filter byte 0, in stored (uncompressed) deflate blocks inside a zlib stream.
    std::vector<uint8_t> raw;
    size_t rowBytes = static_cast<size_t>(capture.width) * 3;
    for (int y = 0; y < capture.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), capture.rgb.begin() + y * rowBytes, capture.rgb.begin() + (y + 1) * rowBytes);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block has a 16-bit length, so 100000 bytes go out as 65535 and then 34465, with the
    // last block flagged 1.
    for (size_t at = 0; at < raw.size() || raw.empty();) {
        size_t chunk = std::min<size_t>(65535, raw.size() - at);
        bool last = at + chunk == raw.size();
        z.push_back(last ? 1 : 0);
        // Length and its complement, low byte first: 34465 is 0x86A1 and gives A1 86 5E 79.
        z.push_back(static_cast<uint8_t>(chunk));
        z.push_back(static_cast<uint8_t>(chunk >> 8));
        z.push_back(static_cast<uint8_t>(~chunk));
        z.push_back(static_cast<uint8_t>(~chunk >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + chunk);
        at += chunk;
        if (last)
            break;
    }
    // Adler-32 over the uncompressed bytes, which zlib wants at the end of the stream, b in the
    // high half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(capture.width));
    PutBigEndian(header, static_cast<uint32_t>(capture.height));
    // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});

    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write counts as failure too.
    return ok && written == png.size();
}

std::wstring WindowsPathFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return std::wstring();
    std::wstring path;
    if (value[0] == '/')
        path = L"Z:";
    // Each byte becomes one character. The unsigned cast keeps bytes above 0x7F from being
    // sign-extended. "/tmp/a" ends up as Z:\tmp\a.
    for (const char* p = value; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

std::wstring TestBinFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    size_t slash = folder.find_last_of(L"\\/");
    // Without a trailing separator; empty if the path has none.
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

std::wstring ArtifactFolder()
{
    std::wstring bin = TestBinFolder();
    std::wstring root;
    if (bin.empty()) {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"trelmo-artifacts";
    } else {
        root = bin + L"\\..\\artifacts";
    }
    ::CreateDirectoryW(root.c_str(), nullptr);
    // CreateDirectoryW makes only the last level, so the parent is created first. Its result is
    // not looked at, because the folder usually exists after the first picture.
    std::wstring folder = root + L"\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// ---------------------------------------------------------------------------------------------

CMemoryCanvas::CMemoryCanvas(int width, int height, COLORREF fill)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    m_dc = ::CreateCompatibleDC(nullptr);
    m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The original bitmap is remembered because the destructor has to select it back: a bitmap
    // still selected into a DC cannot be deleted.
    m_old = ::SelectObject(m_dc, m_bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH brush = ::CreateSolidBrush(fill);
    ::FillRect(m_dc, &all, brush);
    ::DeleteObject(brush);
}

CMemoryCanvas::~CMemoryCanvas()
{
    ::SelectObject(m_dc, m_old);
    ::DeleteObject(m_bitmap);
    ::DeleteDC(m_dc);
}
