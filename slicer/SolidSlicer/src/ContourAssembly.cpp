#include "ContourAssembly.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

// Endpoint tolerance of the first sweep of each pass (mm): joins ends that
// differ only by the rounding of the two crossings of a shared edge.
constexpr double kFirstTolerance = 0.00001;

int64_t Quantise(float v) {
    const double q = std::trunc(double(v) / kEndpointQuantum);
    // NaN and absurd coordinates land on fixed values instead of overflowing.
    if (!(q > -4e18))
        return q < 0 ? int64_t(-4e18) : 0;
    return q < 4e18 ? int64_t(q) : int64_t(4e18);
}

bool RecordLess(const EndpointRecord& a, const EndpointRecord& b) {
    return a.qx != b.qx ? a.qx < b.qx : a.qy < b.qy;
}

float& PointX(RasterEdge& s, int32_t kind) {
    return kind == kEndpointStart ? s.x0 : s.x1;
}
float& PointY(RasterEdge& s, int32_t kind) {
    return kind == kEndpointStart ? s.y0 : s.y1;
}

// Both endpoints of every matched pair move to the midpoint of their
// quantised positions, so the chain closes exactly.
void WeldPairs(std::vector<EndpointRecord>& records, RasterEdge* segments) {
    for (std::size_t k = 0; k < records.size(); ++k) {
        const EndpointRecord& a = records[k];
        if (a.match <= int32_t(k))
            continue;
        const EndpointRecord& b = records[a.match];
        const float x = float(kEndpointQuantum * (double(a.qx) + double(b.qx)) / 2);
        const float y = float(kEndpointQuantum * (double(a.qy) + double(b.qy)) / 2);
        PointX(segments[a.segment], a.kind) = x;
        PointY(segments[a.segment], a.kind) = y;
        PointX(segments[b.segment], b.kind) = x;
        PointY(segments[b.segment], b.kind) = y;
    }
}

// The point a visit contributes: where the walk enters the segment.
ContourPoint EntryPoint(const ChainEntry& e, int32_t sense) {
    return sense ? ContourPoint{e.segment->x0, e.segment->y0}
                 : ContourPoint{e.segment->x1, e.segment->y1};
}

ContourPoint QuantisedPoint(const EndpointRecord& r) {
    return {float(kEndpointQuantum * double(r.qx)), float(kEndpointQuantum * double(r.qy))};
}

// The chain's points in the direction of its first segment. An open chain
// starts at the far end of its backward part and ends at the forward open end:
// the polygon then follows the chain and closes across the gap, instead of
// running back over the backward part.
std::vector<ContourPoint> ChainPoints(const std::vector<ChainEntry>& entries,
                                      const std::vector<EndpointRecord>& records,
                                      const ChainWalk& walk) {
    std::vector<ContourPoint> points;
    points.reserve(walk.forward.size() + walk.backward.size() + 2);
    if (!walk.closed && walk.backwardOpenRecord >= 0)
        points.push_back(QuantisedPoint(records[walk.backwardOpenRecord]));
    // A backward segment runs, in chain direction, from its exit to its entry;
    // its entry is the exit of the one visited before it (the first one's is
    // the first forward segment's start, which the forward part supplies).
    for (std::size_t i = walk.backward.size(); i-- > 1;)
        points.push_back(EntryPoint(entries[walk.backward[i].entry], walk.backward[i].sense));
    for (const ChainWalk::Visit& v : walk.forward)
        points.push_back(EntryPoint(entries[v.entry], v.sense));
    if (!walk.closed && walk.forwardOpenRecord >= 0)
        points.push_back(QuantisedPoint(records[walk.forwardOpenRecord]));
    return points;
}

// Follows a chain from `entry` entered with `sense` until it ends open (the
// exit record is returned) or comes back to a segment of this chain (-1).
int32_t Walk(std::vector<ChainEntry>& entries, const std::vector<EndpointRecord>& records,
             int32_t entry, int32_t sense, int32_t chainNumber,
             std::vector<ChainWalk::Visit>& visits, bool& closed) {
    closed = false;
    for (;;) {
        ChainEntry& e = entries[entry];
        e.chain = chainNumber;
        visits.push_back({entry, sense});
        const int32_t exit = sense ? e.endRecord : e.startRecord;
        const int32_t partner = records[exit].match;
        if (partner < 0)
            return exit;
        const int32_t next = records[partner].segment;
        if (entries[next].chain == chainNumber) {
            closed = true;
            return -1;
        }
        entry = next;
        sense = records[partner].kind == kEndpointStart ? 1 : 0;
    }
}

} // namespace

int MatchEndpoints(bool anyPair, EndpointRecord* records, int32_t count, double tolerance,
                   int32_t& flags) {
    const double t2 = tolerance * tolerance;
    int32_t unmatched = 0;
    for (int32_t k = 0; k < count; ++k) {
        EndpointRecord& a = records[k];
        if (a.match >= 0)
            continue;
        for (int32_t r = k + 1; r < count; ++r) {
            EndpointRecord& b = records[r];
            if (b.match >= 0)
                continue;
            const double dx = kEndpointQuantum * double(b.qx - a.qx);
            if (dx > tolerance)
                break;
            const double dy = kEndpointQuantum * double(b.qy - a.qy);
            if (dx * dx + dy * dy > t2 || (!anyPair && a.kind == b.kind))
                continue;
            a.match = r;
            b.match = k;
            if (a.kind == b.kind)
                flags |= kAssemblyMixedJoin;
            break;
        }
        unmatched += a.match < 0;
    }
    return unmatched == 0 ? 1 : 0;
}

int MatchWithTolerances(EndpointRecord* records, int32_t count, double tolStep, double tolMax,
                        int32_t& flags) {
    for (int pass = 0; pass < 2; ++pass) {
        const bool anyPair = pass == 1;
        if (MatchEndpoints(anyPair, records, count, kFirstTolerance, flags))
            return 1;
        // A step that is not positive would never pass tolMax by doubling.
        for (double t = tolStep; tolStep > 0 && t <= tolMax; t *= 2)
            if (MatchEndpoints(anyPair, records, count, t, flags))
                return 1;
    }
    flags |= kAssemblyOpenChain;
    return 0;
}

void CollectChain(std::vector<ChainEntry>& entries, int32_t start,
                  const std::vector<EndpointRecord>& records, int32_t chainNumber,
                  ChainWalk& walk) {
    walk = ChainWalk{};
    walk.forwardOpenRecord =
        Walk(entries, records, start, 1, chainNumber, walk.forward, walk.closed);
    if (walk.closed)
        return;
    const int32_t partner = records[entries[start].startRecord].match;
    if (partner < 0)
        return;
    const int32_t next = records[partner].segment;
    if (entries[next].chain == chainNumber)
        return;
    // The first backward segment is entered through the partner like every
    // later one: reversed when the partner is its end, as stored when a
    // start-to-start join made it its start.
    bool closed = false;
    const int32_t sense = records[partner].kind == kEndpointStart ? 1 : 0;
    walk.backwardOpenRecord =
        Walk(entries, records, next, sense, chainNumber, walk.backward, closed);
}

int AssembleContours(RasterEdge* segments, int32_t count, ContourList& contours, double tolStep,
                     double tolMax, int32_t& flags) {
    flags = 0;
    if (!segments || count <= 0)
        return 1;
    if (count > INT32_MAX / 2)
        throw std::bad_alloc();

    std::vector<EndpointRecord> records(std::size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        const RasterEdge& s = segments[i];
        records[2 * i] = {i, kEndpointStart, -1, Quantise(s.x0), Quantise(s.y0)};
        records[2 * i + 1] = {i, kEndpointEnd, -1, Quantise(s.x1), Quantise(s.y1)};
    }
    std::stable_sort(records.begin(), records.end(), RecordLess);
    std::vector<ChainEntry> entries(count);
    for (int32_t i = 0; i < count; ++i)
        entries[i] = {&segments[i], -1, -1, 0, 0};
    for (int32_t k = 0; k < 2 * count; ++k) {
        ChainEntry& e = entries[records[k].segment];
        (records[k].kind == kEndpointStart ? e.startRecord : e.endRecord) = k;
    }

    const int result = MatchWithTolerances(records.data(), 2 * count, tolStep, tolMax, flags);
    WeldPairs(records, segments);

    ChainWalk walk;
    int32_t chainNumber = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].chain != 0)
            continue;
        Contour* contour = contours.AppendContour();
        CollectChain(entries, i, records, chainNumber, walk);

        // Votes: a segment walked against the sense its direction of walk
        // started with runs against the chain's first segment.
        int32_t with = 0, against = 0;
        auto vote = [&](const std::vector<ChainWalk::Visit>& visits, int32_t firstSense) {
            for (const ChainWalk::Visit& v : visits) {
                const bool isAgainst = v.sense != firstSense;
                entries[v.entry].reversed = isAgainst ? 1 : 0;
                (isAgainst ? against : with) += 1;
            }
        };
        vote(walk.forward, 1);
        vote(walk.backward, 0);

        // The contour follows the majority too, so an outer loop stays
        // counter-clockwise when the chain's first segment is the odd one out.
        std::vector<ContourPoint> points = ChainPoints(entries, records, walk);
        const bool majorityWithFirst = with >= against;
        if (!majorityWithFirst)
            std::reverse(points.begin(), points.end());
        for (const ContourPoint& p : points)
            contour->Append(p.x, p.y);

        for (const auto* visits : {&walk.forward, &walk.backward})
            for (const ChainWalk::Visit& v : *visits) {
                ChainEntry& e = entries[v.entry];
                if ((e.reversed != 0) == majorityWithFirst) {
                    std::swap(e.segment->x0, e.segment->x1);
                    std::swap(e.segment->y0, e.segment->y1);
                }
            }
        ++chainNumber;
    }
    return result;
}
