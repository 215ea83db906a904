// The progress window of long operations: a modeless dialog with a title, a message line, an
// optional second line, a progress bar and a Cancel button. It becomes visible after a delay (the
// delay timer is served only while someone pumps messages, that is from inside the progress
// callback), disables its owner while visible, and hands out a progress callback that moves the
// bar, pumps the thread's messages and answers 0 once the user cancelled.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/PixelFormat.h"

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual int32_t Create() = 0;
    virtual void SetResourceModule(HINSTANCE module) = 0;
    virtual void SetOwnerWindow(HWND owner) = 0;
    virtual void SetShowDelay(uint32_t milliseconds) = 0;
    virtual void SetStyle(int32_t a, int32_t b, int32_t c) = 0;
    virtual void SetTitleId(UINT stringId) = 0;
    virtual void SetTitle(const wchar_t* text) = 0;
    virtual void SetMessageId(UINT stringId) = 0;
    virtual void SetMessage(const wchar_t* text) = 0;
    virtual void SetCancelText(const wchar_t* text) = 0;
    virtual void SetDetailId(UINT stringId) = 0;
    virtual void SetDetail(const wchar_t* text) = 0;
    virtual void SetSmooth(int32_t smooth) = 0;
    virtual void Cancel() = 0;
    virtual int32_t IsCancelled() = 0;
    // Dispatches every pending message of the thread; 1 unless cancelled.
    virtual int32_t PumpMessages() = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    virtual void SetProgress(int32_t done, int32_t total) = 0;
    // Reads the bar's position and range; returns the position.
    virtual int32_t GetProgress(int32_t* position, int32_t* range) = 0;
    virtual void SetSubRange(int32_t start, int32_t end, int32_t total) = 0;
    virtual void ClearSubRange() = 0;
    // Called with the window as context.
    virtual ProgressCallback GetProgressCallback() = 0;
    virtual void ShowCancelButton(int32_t show) = 0;
    virtual void ShowProgressBar(int32_t show) = 0;
    virtual HWND GetWindow() = 0;
    virtual void EnableProgressCallback(int32_t enable) = 0;
};

class IProgressFactory {
public:
    // A new window owned by the caller.
    virtual IProgressWindow* CreateProgressWindow() = 0;

protected:
    ~IProgressFactory() = default;
};

// The process-wide factory; it starts out as the one CGenericProgressFactory.
extern IProgressFactory* g_pProgressFactory;

class CGenericProgressWindow : public IProgressWindow {
public:
    static constexpr UINT_PTR kDelayTimer = 0;

    CGenericProgressWindow();
    // Gives the owner back and destroys the dialog.
    ~CGenericProgressWindow() override;

    int32_t Create() override;
    void SetResourceModule(HINSTANCE module) override { m_resourceModule = module; }
    void SetOwnerWindow(HWND owner) override { m_ownerWindow = owner; }
    void SetShowDelay(uint32_t milliseconds) override { m_showDelay = milliseconds; }
    void SetStyle(int32_t a, int32_t b, int32_t c) override;
    void SetTitleId(UINT stringId) override;
    void SetTitle(const wchar_t* text) override;
    void SetMessageId(UINT stringId) override;
    void SetMessage(const wchar_t* text) override;
    void SetCancelText(const wchar_t* text) override;
    void SetDetailId(UINT stringId) override;
    void SetDetail(const wchar_t* text) override;
    void SetSmooth(int32_t smooth) override;
    void Cancel() override { m_cancelled = 1; }
    int32_t IsCancelled() override { return m_cancelled; }
    int32_t PumpMessages() override;
    void Hide() override;
    void Show() override;
    void SetProgress(int32_t done, int32_t total) override;
    int32_t GetProgress(int32_t* position, int32_t* range) override;
    void SetSubRange(int32_t start, int32_t end, int32_t total) override;
    void ClearSubRange() override;
    ProgressCallback GetProgressCallback() override { return m_progressCallback; }
    void ShowCancelButton(int32_t show) override;
    void ShowProgressBar(int32_t show) override;
    HWND GetWindow() override { return m_dialog; }
    void EnableProgressCallback(int32_t enable) override { m_callbackUpdatesPosition = enable; }

    // The dialog template the style flags choose.
    UINT GetTemplateId() const;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static int32_t Callback(void* context, int32_t done, int32_t total);
    void OnDelayElapsed();

    int32_t m_cancelled = 0;
    HINSTANCE m_resourceModule = nullptr;
    HWND m_ownerWindow = nullptr;
    HWND m_dialog = nullptr;
    HWND m_progressBar = nullptr;
    uint32_t m_showDelay = 0;
    int32_t m_lastPosition = 0;
    int32_t m_range = 100;
    int32_t m_subStart = 0;
    int32_t m_subEnd = 0;
    int32_t m_subTotal = 0;
    int32_t m_themedBarWorkaround;
    int32_t m_callbackUpdatesPosition = 1;
    ProgressCallback m_progressCallback;
    int32_t m_styleA = 0;
    int32_t m_styleB = 0;
    int32_t m_styleC = 0;
};

class CGenericProgressFactory : public IProgressFactory {
public:
    IProgressWindow* CreateProgressWindow() override;
};
