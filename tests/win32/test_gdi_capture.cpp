// The GDI copy of the virtual desktop returns the real screen: the X root's colour set by the
// harness, and a window of our own painted in a known colour at a known place.
#include "capture/gdi_capture_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/win32/win32_check.h"

namespace {

// Captures the virtual desktop twice over: once to check size, origin, opacity and, when
// KESTROVA_ROOT_COLOR is set, the background colour, and then repeatedly until a topmost window
// painted by this process shows up. The background is sampled before that window opens, so the
// mark cannot cover a sample point. Pixels are read as four bytes in blue, green, red, alpha
// order, and the window's messages are pumped on the main thread between captures.
struct Bgra {
    uint8_t b, g, r, a;
};

Bgra pixel_at(const GdiDesktopImage& image, int x, int y) {
    // Rows are packed top to bottom, so with a width of 800 the pixel (2, 1) starts at byte (1 *
    // 800 + 2) * 4 = 3208. There is no bounds check: x and y must lie inside the image.
    const uint8_t* p = image.bgra.data() + (size_t(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool is_rgb(Bgra p, uint8_t r, uint8_t g, uint8_t b) {
    // Alpha is left out of the comparison; main checks it separately for the first capture.
    return p.r == r && p.g == g && p.b == b;
}

std::string describe(Bgra p) {
    char text[64];
    std::snprintf(text, sizeof text, "r=%d g=%d b=%d a=%d", p.r, p.g, p.b, p.a);
    return text;
}

constexpr COLORREF MARK = RGB(20, 200, 60);
// Right and bottom are exclusive: the window is 320 by 240 pixels and its last pixel is (519,
// 389).
constexpr RECT MARK_RECT{200, 150, 520, 390};

LRESULT CALLBACK paint_mark(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it Windows would keep generating
        // WM_PAINT and the pump loop might not run dry.
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(MARK);
        RECT all;
        GetClientRect(hwnd, &all);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND show_mark_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = paint_mark;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrovaGdiMark";
    RegisterClassW(&wc);
    HWND hwnd =
        CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"mark", WS_POPUP | WS_VISIBLE,
                        MARK_RECT.left, MARK_RECT.top, MARK_RECT.right - MARK_RECT.left,
                        MARK_RECT.bottom - MARK_RECT.top, nullptr, nullptr, wc.hInstance, nullptr);
    // Sends the pending WM_PAINT straight to paint_mark, without waiting for the message loop.
    UpdateWindow(hwnd);
    return hwnd;
}

void pump_messages() {
    MSG msg;
    // PeekMessageW returns at once when the queue is empty, so the capture loop is not held up
    // here.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

int main() {
    std::optional<GdiDesktopImage> first = gdi_capture_virtual_desktop();
    check(first.has_value(), "the virtual desktop is captured");
    if (!first) return 1;
    const GdiDesktopImage& image = *first;
    check(image.width == GetSystemMetrics(SM_CXVIRTUALSCREEN) &&
              image.height == GetSystemMetrics(SM_CYVIRTUALSCREEN),
          "the picture has the virtual desktop's size (" + std::to_string(image.width) + "x" +
              std::to_string(image.height) + ")");
    check(image.left == GetSystemMetrics(SM_XVIRTUALSCREEN) &&
              image.top == GetSystemMetrics(SM_YVIRTUALSCREEN),
          "the picture starts at the virtual desktop's corner");
    check(image.bgra.size() == size_t(image.width) * image.height * 4,
          "rows are width * 4 bytes with no padding");

    bool opaque = true;
    // Alpha is the fourth byte of each pixel, hence the start at 3; the loop stops at the first
    // value other than 255.
    for (size_t i = 3; i < image.bgra.size() && opaque; i += 4)
        opaque = image.bgra[i] == 255;
    check(opaque, "every pixel is opaque");

    if (const char* root = std::getenv("KESTROVA_ROOT_COLOR")) {
        // The variable is read as hexadecimal RRGGBB: 3264c8 gives r=50, g=100, b=200.
        const unsigned long rgb = std::strtoul(root, nullptr, 16);
        const uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
        const int xs[] = {0, image.width / 2, image.width - 1};
        const int ys[] = {0, image.height / 2, image.height - 1};
        for (int x : xs)
            for (int y : ys)
                check(is_rgb(pixel_at(image, x, y), r, g, b),
                      "the screen's own colour at " + std::to_string(x) + "," + std::to_string(y) +
                          " (" + describe(pixel_at(image, x, y)) + ")");
    }

    // A window painted now must show up in a later copy, at its place: the copy is of the live
    // screen, rows top to bottom, not a stale or flipped buffer. Bounded wait for the X server.
    HWND hwnd = show_mark_window();
    check(hwnd != nullptr, "the mark window opens");
    std::optional<GdiDesktopImage> later;
    // Window positions are in screen coordinates, but the image starts at the desktop's corner,
    // which can be negative: with image.left at -1920, x0 is 200 + 1920 = 2120.
    const int x0 = MARK_RECT.left - image.left, y0 = MARK_RECT.top - image.top;
    const int x1 = MARK_RECT.right - 1 - image.left, y1 = MARK_RECT.bottom - 1 - image.top;
    auto marked = [&](const GdiDesktopImage& shot) {
        return is_rgb(pixel_at(shot, x0, y0), 20, 200, 60) &&
               is_rgb(pixel_at(shot, x1, y1), 20, 200, 60) &&
               is_rgb(pixel_at(shot, (x0 + x1) / 2, (y0 + y1) / 2), 20, 200, 60);
    };
    // At most 100 tries with 50 ms between them, so about 5 s of sleeping before the check below
    // fails.
    for (int attempt = 0; attempt < 100; ++attempt) {
        pump_messages();
        later = gdi_capture_virtual_desktop();
        if (later && marked(*later)) break;
        Sleep(50);
    }
    check(later && marked(*later), "the window's colour is at its corners and centre");
    if (later) {
        // One pixel diagonally outside the top left corner and one just under the bottom edge;
        // both need the desktop to extend past the window there.
        const Bgra outside = pixel_at(*later, x0 - 1, y0 - 1);
        const Bgra below = pixel_at(*later, x0, y1 + 1);
        check(!is_rgb(outside, 20, 200, 60) && !is_rgb(below, 20, 200, 60),
              "the window's colour ends at its edges (" + describe(outside) + ")");
    }
    DestroyWindow(hwnd);

    std::printf("%s\n", failures ? "FAILED" : "OK");
    return test_status();
}
