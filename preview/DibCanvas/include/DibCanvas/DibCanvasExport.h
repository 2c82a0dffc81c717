#pragma once
// Marks what the layer plotter library exports.
#define DIBCANVAS_API __attribute__((visibility("default")))
