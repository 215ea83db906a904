// The plug-in's settings as they live in memory between IDP_Init and IDP_Free.
#pragma once

#include <windows.h>

// The ten settings directly under the settings key, with their defaults.
struct TrelmoSettings {
    DWORD autoPlay = 1;              // MDEAutoPlay: the view starts playing when the media is ready
    DWORD mute = 0;                  // MDEMute
    DWORD volumeLevel = 50;          // MDEVolumeLevel, 0 to 100
    DWORD preservedAspectRatio = 1;  // MDEPreservedAspectRatio
    DWORD backgroundColor = 0;       // MDEBackgroundColor
    DWORD pages = 10;                // MDEPages: further pages of a video with MDEUsePageSelected
    DWORD usePercentage = 1;         // MDEUsePercentage
    DWORD showBorder = 1;            // MDEShowBorder
    DWORD multiPage = 1;             // MDEMultiPage: videos have more than one page
    DWORD usePageSelected = 0;       // MDEUsePageSelected: MDEPages + 1 pages, else 5
};
