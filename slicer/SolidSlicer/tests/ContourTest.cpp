/*
 * Builds small contour lists from literal coordinates and checks how ContourWalker, Contour and
 * ContourList treat closing edges, gaps, removal, area and copying. ListOf turns rows of points
 * into a list, and Walk steps a walker through it contour by contour, collecting edges that are
 * compared with pairs of point indices. The walker changes the list it was started on, so each
 * step of GapsAndRemoval depends on the cursor, gaps and contour count left by the steps before
 * it.
 */
#include "ContourWalker.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace contour_test {

namespace {

using Points = std::vector<std::pair<float, float>>;

std::unique_ptr<ContourList> ListOf(const std::vector<Points>& contours) {
    auto list = std::make_unique<ContourList>();
    for (int i = 0; i < int(contours.size()); ++i) {
        // Runs before the point loop, so a row without points still becomes a contour, an empty
        // one.
        list->AppendContour();
        for (auto [x, y] : contours[i])
            list->AppendPoint(i, x, y);
    }
    return list;
}

// Every edge a walk yields, as (from, to) pairs.
std::vector<std::pair<ContourPoint, ContourPoint>> Walk(ContourList& list) {
    std::vector<std::pair<ContourPoint, ContourPoint>> edges;
    ContourWalker w;
    w.Start(&list);
    // An empty contour fails HasNext at once and adds no edge; the outer loop still moves on to
    // the next one.
    for (; w.Index() < list.Count(); w.NextContour())
        for (; w.HasNext(); w.Advance())
            edges.push_back({w.Current(), w.NextPoint()});
    return edges;
}

TEST(ContourWalker, YieldsOneEdgePerPoint) {
    struct Row {
        const char* name;
        Points points;
        // The last edge closes the ring, so a single point gives the edge 0 to 0 and two points
        // give one edge in each direction.
        std::vector<std::pair<int, int>> edges; // indices into points
    } rows[] = {
        {"none", {}, {}},
        {"one", {{1, 1}}, {{0, 0}}},
        {"two", {{0, 0}, {1, 0}}, {{0, 1}, {1, 0}}},
        {"three", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 2}, {2, 0}}},
        {"five",
         {{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},
    };
    for (const Row& row : rows) {
        auto list = ListOf({row.points});
        const auto edges = Walk(*list);
        ASSERT_EQ(edges.size(), row.edges.size()) << row.name;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i].first.x, row.points[row.edges[i].first].first) << row.name;
            EXPECT_EQ(edges[i].second.y, row.points[row.edges[i].second].second) << row.name;
        }
    }
    // Three edges from the triangle and one from the single point make 4.
    auto two = ListOf({{{0, 0}, {1, 0}, {0, 1}}, {{5, 5}}});
    EXPECT_EQ(Walk(*two).size(), 4u) << "walks every contour of the list";
}

TEST(Contour, GrowthGapsAndCompaction) {
    Contour c;
    EXPECT_EQ(c.m_nCapacity, 16);
    // Sixteen points fill the default capacity and the seventeenth doubles it; the loop below
    // shows that the earlier points survive the growth.
    for (int i = 0; i < 17; ++i)
        c.Append(float(i), float(-i));
    EXPECT_EQ(c.m_nCapacity, 32);
    EXPECT_EQ(c.m_nCount, 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(c.m_pPoints[i].x, float(i));

    Contour five(5);
    for (int i = 0; i < 5; ++i)
        five.Append(float(i), 0);
    five.MarkGap(1);
    five.MarkGap(3);
    five.MarkGap(99); // out of range: ignored
    EXPECT_TRUE(five.m_pPoints[1].IsGap());
    // Points 0, 2 and 4 remain, so a cursor of 4 would lie past the end unless Compact set it
    // back.
    five.m_nCursor = 4;
    five.Compact();
    EXPECT_EQ(five.m_nCount, 3);
    EXPECT_EQ(five.m_nCursor, 0);
    EXPECT_EQ(five.m_pPoints[1].x, 2.0f);
    EXPECT_EQ(five.Last()->x, 4.0f);

    Contour empty(0);
    empty.Append(1, 2); // room is made even from no capacity
    EXPECT_EQ(empty.m_nCount, 1);

    Contour copy;
    five.m_nOrientation = 1;
    copy.CopyFrom(five);
    EXPECT_EQ(copy.m_nCount, 3);
    EXPECT_EQ(copy.m_nCapacity, 3);
    EXPECT_EQ(copy.m_nOrientation, 1);
}

TEST(ContourWalker, GapsAndRemoval) {
    auto list = ListOf({{{0, 0}}, {{0, 0}, {1, 0}, {1, 1}}, {{7, 7}, {8, 8}}});
    ContourWalker w;
    w.Start(list.get());
    EXPECT_EQ(w.MarkCurrentGap(), 2) << "a one-point contour keeps its point";
    EXPECT_FALSE(list->At(0)->m_pPoints[0].IsGap());

    w.NextContour();
    w.Advance(); // cursor 1
    EXPECT_EQ(w.MarkCurrentGap(), 1);
    w.Advance(); // cursor 2
    // Point 1 has x = 1 and point 0 has x = 0, so the value tells which of them was returned.
    EXPECT_EQ(w.PreviousPoint()->x, 0.0f) << "skips the gap at 1";
    w.StartContour();
    EXPECT_EQ(w.PreviousPoint()->y, 1.0f) << "cursor 0: the last point";
    w.Advance();
    w.Advance();
    w.MarkCurrentGap(); // now two of three are gaps
    w.CompactCurrent(); // one point left: the contour goes
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(w.CurrentContour()->m_pPoints[0].x, 7.0f) << "the next contour takes the slot";

    // The walker stands at index 1 of two contours, so removing this one leaves nothing at its
    // index and the current contour is null.
    w.RemoveCurrentContour();
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(w.CurrentContour(), nullptr);
    w.Start(list.get());
    w.RemoveCurrentContour();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(list->HasArray());
}

TEST(ContourWalker, AreaSignComesFromTheFirstClearCorner) {
    struct Row {
        const char* name;
        Points points;
        // Shoelace area times the sign of the first clear turn. In the concave row the shoelace
        // area is 3, but the path (0, 0), (1, 1), (2, 0) turns right at the first point, hence -3
        // and orientation 0.
        double area;
        int orientation;
    } rows[] = {
        {"unit_square_ccw", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0, 1},
        {"unit_square_cw", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1.0, 0},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0.0, -1},
        {"concave_first_corner", {{1, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, -3.0, 0},
        {"triangle_ccw", {{0, 0}, {4, 0}, {0, 3}}, 6.0, 1},
    };
    for (const Row& row : rows) {
        auto list = ListOf({row.points});
        // With -1 set first, a 1 or 0 must have been written by GetArea.
        list->At(0)->m_nOrientation = -1;
        ContourWalker w;
        w.Start(list.get());
        EXPECT_NEAR(w.GetArea(), row.area, 1e-9) << row.name;
        EXPECT_EQ(list->At(0)->m_nOrientation, row.orientation) << row.name;
    }
}

TEST(ContourList, SlotsAndCopies) {
    ContourList list(3);
    EXPECT_NE(list.CreateContour(1, 4), nullptr);
    EXPECT_EQ(list.CreateContour(1, 4), nullptr) << "filled slot";
    EXPECT_EQ(list.CreateContour(3, 4), nullptr) << "slot past the end";
    EXPECT_EQ(list.Count(), 3);
    // Index 3 equals the count, so a contour is added for the point; 9 lies beyond that and is
    // refused.
    EXPECT_TRUE(list.AppendPoint(3, 1, 2));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_FALSE(list.AppendPoint(9, 1, 2));
    list.At(1)->Append(5, 6);

    ContourList copy;
    copy.CopyFrom(list);
    EXPECT_EQ(copy.Count(), 4);
    // Empty slots stay empty in the copy, while filled ones get a contour of their own.
    EXPECT_EQ(copy.At(0), nullptr);
    EXPECT_EQ(copy.At(1)->m_pPoints[0].y, 6.0f);
    EXPECT_NE(copy.At(1), list.At(1));
    copy.CopyFrom(copy);
    EXPECT_EQ(copy.Count(), 4);
}

} // namespace

} // namespace contour_test
