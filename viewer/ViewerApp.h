// What the view needs of the application object: the settings it plays with and writes back, the
// key they live under, their reload, and the module it runs in. The view reaches the application
// object only through this interface, as the settings sheet does through ISettingsSheetHost.
#pragma once

#include <windows.h>

#include "platform/afx/AfxString.h"
#include "plugin/TrelmoSettings.h"

class IViewerApp {
public:
    virtual TrelmoSettings& Settings() = 0;
    // The registry path of the settings (empty before IDP_Init).
    virtual const CStringW& SettingsKey() const = 0;
    // Reads the settings again from their key.
    virtual void ReloadSettings() = 0;
    virtual HINSTANCE ModuleInstance() const = 0;

protected:
    ~IViewerApp() = default;
};

// The application object as the view sees it (the plug-in's, defined beside it).
IViewerApp& ViewerApp();
