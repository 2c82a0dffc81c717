#pragma once
// Marks what the QxBridge library exports; everything else stays hidden.
#define QXBRIDGE_API __attribute__((visibility("default")))
