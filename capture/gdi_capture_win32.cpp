// GDI copy of the virtual desktop: screen DC -> compatible bitmap -> top-down 32-bit DIB rows.
#include "capture/gdi_capture_win32.h"

#include <windows.h>

#include <new>

namespace {

// Releases what was acquired, in reverse order, on every way out.
struct GdiResources {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    ~GdiResources() {
        if (memory && previous) SelectObject(memory, previous);
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        if (screen) ReleaseDC(nullptr, screen);
    }
};

} // namespace

std::optional<GdiDesktopImage> gdi_capture_virtual_desktop() {
    // Counts in physical pixels from here on, so the metrics and the copy are not scaled.
    SetProcessDPIAware();
    GdiDesktopImage image;
    image.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    image.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    image.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    image.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (image.width <= 0 || image.height <= 0) return std::nullopt;

    GdiResources gdi;
    gdi.screen = GetDC(nullptr);
    if (!gdi.screen) return std::nullopt;
    gdi.memory = CreateCompatibleDC(gdi.screen);
    if (!gdi.memory) return std::nullopt;
    gdi.bitmap = CreateCompatibleBitmap(gdi.screen, image.width, image.height);
    if (!gdi.bitmap) return std::nullopt;
    gdi.previous = SelectObject(gdi.memory, gdi.bitmap);
    BitBlt(gdi.memory, 0, 0, image.width, image.height, gdi.screen, image.left, image.top, SRCCOPY);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // negative: rows from top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    try {
        image.bgra.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // GetDIBits wants the bitmap out of any DC.
    SelectObject(gdi.memory, gdi.previous);
    gdi.previous = nullptr;
    const int lines = GetDIBits(gdi.memory, gdi.bitmap, 0, UINT(image.height), image.bgra.data(),
                                &info, DIB_RGB_COLORS);
    if (lines != image.height) return std::nullopt;
    for (size_t i = 3; i < image.bgra.size(); i += 4)
        image.bgra[i] = 255;
    return image;
}
