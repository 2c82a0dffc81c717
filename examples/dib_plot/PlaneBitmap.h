#pragma once
// One layer plane read from a bottom-up 1-bit bitmap file: its bits as they
// stand in the file (rows padded to 32 bits, bit 1 a set pixel; the colour
// table is not read).
// Thread rule: plain functions, any thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PlaneBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits; // ((width + 31) / 32) * 4 * height bytes, bottom row first
};

// Planes wider or higher than this do not fit the plotter's sizes.
constexpr int kPlaneBitmapMaxSide = 32767;

// False with the reason for anything but an uncompressed bottom-up 1-bit
// bitmap whose bytes hold all its rows.
bool ReadPlaneBitmap(std::span<const uint8_t> file, PlaneBitmap& plane, std::string& error);
bool ReadPlaneBitmapFile(const std::string& path, PlaneBitmap& plane, std::string& error);
