#pragma once
// One export macro for the external 3D format library.
#if defined(AMFLINK_BUILDING)
#define AMFLINK_API __attribute__((visibility("default")))
#else
#define AMFLINK_API
#endif
