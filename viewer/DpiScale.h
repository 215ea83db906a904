// CDpiScale: the process-wide screen-DPI scaler of the viewer, its controls and dialogs. Layouts are
// written in 96-dpi pixels; the scaler turns them into pixels of the screen's DPI, either in
// proportion or by the step factors 1, 1.25, 1.5, 2 and 2.5 that the bitmap sets are drawn for.
#pragma once

#include <windows.h>

class CDpiScale {
public:
    // Reads the screen's DPI on first use (GetDC of the screen). When that fails the DPI stays 0.
    static void EnsureDpi();
    static int DpiX();
    static int DpiY();

    // Integer part of (DPI x v / 96), in single precision.
    static int ScaleX(int v);
    static int ScaleY(int v);
    static void ScaleRect(RECT* rect);
    // The step factor of a DPI: below 1.25 x 96 -> 1.0, below 1.5 -> 1.25, below 2.0 -> 1.5, below 2.5
    // (or when 2.5 is not allowed) -> 2.0, else 2.5.
    static double GetStepFactor(int dpi, bool allow25);
    // Integer part of (step factor x v), in double precision.
    static int ScaleXByStep(int v, bool allow25);
    static int ScaleYByStep(int v, bool allow25);
    // One of four values drawn for 96, 120, 144 and 192 dpi, by the vertical DPI; a value that is not
    // positive falls back to the next smaller DPI's.
    static int PickByDpi(int at96, int at120, int at144, int at192);

    // The size of the file icon drawn for media without video: ScaleY(32).
    static int IconSize();

    // Test seam: fixes the DPI as if the screen had answered it (0, 0 forgets it again).
    static void SetDpiForTesting(int dpiX, int dpiY);
};
