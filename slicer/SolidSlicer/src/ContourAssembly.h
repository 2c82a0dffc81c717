#pragma once
// Joining the unordered segments of a mesh cut into closed contours.
//
// Neighbouring segments of a cut share an endpoint only up to rounding (the two
// triangles of an edge compute its crossing separately), and a flipped triangle
// gives a segment that runs the wrong way. AssembleContours matches endpoints
// within growing tolerances, welds each matched pair to one point, follows the
// chains and turns every segment of a chain the way most of the chain runs, so
// the rasteriser sees consistently directed contours and the contour operations
// get closed polygons.
//
// Thread rule: none of its own; one call works on one layer's data.
#include "ContourList.h"
#include "RasterEdge.h"

#include <cstdint>
#include <vector>

// Endpoints are compared on a grid of this many millimetres.
inline constexpr double kEndpointQuantum = 1e-6;

// Result flags of AssembleContours.
inline constexpr int32_t kAssemblyOpenChain = 1; // some endpoint stayed unmatched
inline constexpr int32_t kAssemblyMixedJoin = 2; // some pair joined two starts or two ends

// One endpoint of a segment. Records sort by (qx, qy): the order of the packed
// key qx * 2^32 + qy, kept as two fields so that points beyond +-2147 mm do
// not overflow it.
struct EndpointRecord {
    int32_t segment; // index of the segment in the caller's array
    int32_t kind;    // 1 the segment's start (x0, y0), 2 its end (x1, y1)
    int32_t match;   // index of the partner in the sorted records; -1 while unmatched
    int64_t qx;      // x / kEndpointQuantum, truncated toward zero
    int64_t qy;      // y / kEndpointQuantum, truncated toward zero
};

inline constexpr int32_t kEndpointStart = 1;
inline constexpr int32_t kEndpointEnd = 2;

struct ChainEntry {
    RasterEdge* segment;
    int32_t startRecord; // index of its kind-1 record after sorting
    int32_t endRecord;   // index of its kind-2 record after sorting
    int32_t chain;       // number of the chain that took it; 0 while free
    uint8_t reversed;    // bit 0: runs against the chain's first segment
};

// The walk of one chain. Forward starts at the chain's first segment as
// stored; backward, when the forward walk ended open, starts at the partner of
// the first segment's start and goes the other way.
struct ChainWalk {
    struct Visit {
        int32_t entry;
        int32_t sense; // 1 walked as stored (entered at its start), 0 reversed
    };
    std::vector<Visit> forward;
    std::vector<Visit> backward;
    bool closed = false;
    int32_t forwardOpenRecord = -1;  // exit record of the forward walk's open end
    int32_t backwardOpenRecord = -1; // the same for the backward walk
};

// Turns segments[0..count) into contours appended to `contours`, one per chain
// in the array order of each chain's first free segment. Matched endpoints are
// welded and segments reoriented in place. Returns 1 when every endpoint was
// matched, else 0 (open chains are still written). `flags` receives
// kAssemblyOpenChain / kAssemblyMixedJoin. Allocation failure throws
// std::bad_alloc; the list then holds the chains finished so far.
int AssembleContours(RasterEdge* segments, int32_t count, ContourList& contours, double tolStep,
                     double tolMax, int32_t& flags);

// One matching sweep over the sorted records with tolerance T (mm): each
// unmatched record takes the first later unmatched record within T whose kind
// differs from its own (any kind when anyPair). 1 when no record is left
// unmatched.
int MatchEndpoints(bool anyPair, EndpointRecord* records, int32_t count, double tolerance,
                   int32_t& flags);

// The sweeps with tolerances 1e-5, tolStep, 2 tolStep, ... up to tolMax, first
// between starts and ends only, then between any two records. Stops at the
// first sweep that leaves nothing unmatched (returns 1); otherwise sets
// kAssemblyOpenChain and returns 0.
int MatchWithTolerances(EndpointRecord* records, int32_t count, double tolStep, double tolMax,
                        int32_t& flags);

// Walks the chain that starts at entries[start], marking each entry with
// chainNumber, and records the walk.
void CollectChain(std::vector<ChainEntry>& entries, int32_t start,
                  const std::vector<EndpointRecord>& records, int32_t chainNumber, ChainWalk& walk);
