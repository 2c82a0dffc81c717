#pragma once
// Marks what the qxraster library exports; everything else stays hidden.
#define QXRASTER_API __attribute__((visibility("default")))
