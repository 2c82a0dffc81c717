#pragma once
// Colours as the station's settings and records store them: 0x00BBGGRR, red
// in the low byte. Thread rule: plain functions, any thread.
#include <QColor>
#include <cstdint>

inline QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline uint32_t ToColorRef(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}
