#pragma once
// The whole Windows virtual desktop through GDI, into a plain pixel buffer. No Qt here, so that
// mingw-w64 builds it and its tests run under Wine.

#include <cstdint>
#include <optional>
#include <vector>

// Rows from top to bottom, each `width * 4` bytes with no padding, each pixel blue, green, red,
// alpha. Alpha is always 255: GDI leaves the fourth byte undefined (mostly zero), and a picture
// read as ARGB32 must not come out transparent.
struct GdiDesktopImage {
    int32_t left = 0; // the virtual desktop's top-left corner, may be negative
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
};

// Copies the virtual desktop (the bounding box of all monitors, in physical pixels) through a
// compatible bitmap. Nothing when a drawing context or the bitmap cannot be had, so that the caller
// falls back instead of showing a black picture.
std::optional<GdiDesktopImage> gdi_capture_virtual_desktop();
