#pragma once
// Marks what the ZMManager library exports; everything else stays hidden.
#define ZMMANAGER_API __attribute__((visibility("default")))
