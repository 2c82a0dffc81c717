/*
 * Marks declarations for export while LAYERSECTION_BUILDING is defined; otherwise expands to
 * nothing.
 */
#pragma once
#if defined(LAYERSECTION_BUILDING)
/* Keeps marked symbols exported even under -fvisibility=hidden. */
#define LAYERSECTION_API __attribute__((visibility("default")))
#else
#define LAYERSECTION_API
#endif
