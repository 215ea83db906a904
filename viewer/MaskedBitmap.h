// A bitmap drawn with a transparent colour: a monochrome mask (white where the image has the
// transparent colour, black elsewhere) is ANDed onto the target, then the image, black where it was
// transparent, is ORed over it. The state images of the transport buttons and the slider thumbs are
// drawn this way.
#pragma once

#include <windows.h>

struct CMaskedBitmap {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    HBITMAP mask = nullptr;
    COLORREF transparent = 0;
};

enum class MaskedBitmapResult { Ok = 0, NoSize = 1, NoMask = 2 };

// Takes bitmap into image (which must be empty): reads its size, builds the mask and blackens the
// transparent pixels. On failure image stays empty and bitmap is left to the caller.
MaskedBitmapResult MakeMaskedBitmap(CMaskedBitmap* image, HBITMAP bitmap, COLORREF transparent);
// Deletes the bitmap and its mask.
void FreeMaskedBitmap(CMaskedBitmap* image);
// Draws the image at (x, y) in its own size; maskBackground is the target's background colour during
// the mask blit (white keeps the target where the image is transparent).
void DrawMaskedBitmap(HDC target, const CMaskedBitmap& image, int x, int y, COLORREF maskBackground = RGB(255, 255, 255));
