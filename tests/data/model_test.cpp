/*
 * Checks the mesh held in the first MeshTable record: its sizes, index lists, positions, texture
 * coordinates and normals. Each test reads the record through one accessor and shares no other
 * state, so the tests can run in any order. Two helpers bring the face list and the strips into
 * one form, triangles with sorted corners, so that the two can be compared with each other and
 * checked against the vertex count. The later tests look at the shape itself: a sphere of radius
 * 17.2420 that is closed across its texture seam.
 */
#include "demo/model/meshdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

using Tri = std::array<int, 3>;

const MeshRecord& model() { return MeshTable[0]; }

// Sorting drops the winding and the starting corner, so (3, 4, 1) from the face list and (1, 3, 4)
// from a strip become the same key. Comparisons built on it say nothing about which way a triangle
// faces.
Tri sorted(int a, int b, int c)
{
    Tri t{a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

std::vector<Tri> faceTriangles()
{
    std::vector<Tri> out;
    for (int f = 0; f < model().nNumFaces; ++f)
        out.push_back(sorted(model().pFaces[3 * f], model().pFaces[3 * f + 1], model().pFaces[3 * f + 2]));
    return out;
}

std::vector<Tri> stripTriangles()
{
    std::vector<Tri> out;
    // The strips lie end to end in pStrips with no separator, so a strip's start is the sum of the
    // sizes before it.
    int offset = 0;
    for (int k = 0; k < model().nNumStrips; ++k) {
        const std::uint16_t* s = model().pStrips + offset;
        // A strip length counts triangles, not indices: triangle j uses entries j to j + 2. The
        // stored start 2, 0, 1, 3, 4 gives (0, 1, 2), (0, 1, 3) and (1, 3, 4).
        for (int j = 0; j < model().pStripLength[k]; ++j) out.push_back(sorted(s[j], s[j + 1], s[j + 2]));
        // The first strip has 39 triangles and so 41 indices, which puts the second strip at entry
        // 41.
        offset += model().pStripLength[k] + 2;
    }
    return out;
}

TEST(Model, RecordHoldsTheStoredSizesAndReservedValues)
{
    const MeshRecord& m = model();
    EXPECT_EQ(m.nNumVertex, 181);
    EXPECT_EQ(m.nNumFaces, 320);
    EXPECT_EQ(m.nNumStrips, 45);
    EXPECT_EQ(m.nReserved0, 38);
    // The cast lets the check hold for a signed field too, where the same bits read as -1.
    EXPECT_EQ(static_cast<std::uint32_t>(m.nReserved1), 0xFFFFFFFFu);
    EXPECT_EQ(m.pReserved0, nullptr);
    EXPECT_EQ(m.pReserved1, nullptr);
    EXPECT_EQ(m.pReserved2, nullptr);
    ASSERT_TRUE(m.pVertex && m.pUV && m.pNormals && m.pFaces && m.pStrips && m.pStripLength);
    // The centre is the midpoint of the stated position ranges.
    EXPECT_NEAR(m.fCenter[0], (-18.2058f + 16.2781f) / 2, 1e-4);
    EXPECT_NEAR(m.fCenter[1], 0.0f, 1e-6);
    EXPECT_NEAR(m.fCenter[2], (-16.7600f + 17.7239f) / 2, 1e-4);
}

TEST(Model, FirstValuesAreTheListedOnes)
{
    const MeshRecord& m = model();
    const float vertex[] = {0.4921f, 16.5857f, 4.9630f, 3.7478f, 16.5857f, 0.4819f, -0.9639f, 17.2420f, 0.4819f};
    const float uv[] = {0.7f, 0.9119f, 0.5f, 0.9119f, 0.6f, 1.0f};
    const float normal[] = {0.0805f, 0.9655f, 0.2477f, 0.2605f, 0.9655f, 0.0f, 0.0f, 1.0f, 0.0f};
    const int faces[] = {0, 1, 2, 3, 4, 1};
    const int lengths[] = {39, 37, 33, 15, 6, 6, 6, 5, 8, 8};
    const int strip[] = {2, 0, 1, 3, 4, 6, 7, 10, 11, 59, 60};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.pVertex[i], vertex[i]) << "position " << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.pUV[i], uv[i]) << "uv " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.pNormals[i], normal[i]) << "normal " << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.pFaces[i], faces[i]) << "face index " << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.pStripLength[i], lengths[i]) << "strip " << i;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(m.pStrips[i], strip[i]) << "strip entry " << i;
}

TEST(Model, StripLengthsAddUpToTheFacesAndTheIndexCount)
{
    int triangles = 0, entries = 0;
    for (int k = 0; k < model().nNumStrips; ++k) {
        // A strip of length 0 would leave the triangle total unchanged while still taking two
        // indices.
        EXPECT_GE(model().pStripLength[k], 1) << "strip " << k;
        triangles += model().pStripLength[k];
        entries += model().pStripLength[k] + 2;
    }
    EXPECT_EQ(triangles, model().nNumFaces);
    EXPECT_EQ(entries, 410);
    EXPECT_EQ(entries, model().nNumFaces + 2 * model().nNumStrips);
}

TEST(Model, StripsRebuildExactlyTheFaceListWithoutDegenerates)
{
    std::vector<Tri> faces = faceTriangles(), strips = stripTriangles();
    // The corners are sorted, so equal ones are neighbours and two comparisons are enough: (5, 3,
    // 5) becomes (3, 5, 5).
    for (const auto* list : {&faces, &strips})
        for (const Tri& t : *list) EXPECT_TRUE(t[0] != t[1] && t[1] != t[2]) << t[0] << " " << t[1] << " " << t[2];
    std::sort(faces.begin(), faces.end());
    std::sort(strips.begin(), strips.end());
    // adjacent_find sees only neighbouring repeats, so it needs the sort above.
    EXPECT_EQ(std::adjacent_find(faces.begin(), faces.end()), faces.end()) << "a face is listed twice";
    EXPECT_EQ(faces, strips);
}

TEST(Model, EveryIndexIsInRangeAndEveryVertexIsUsed)
{
    const int n = model().nNumVertex;
    for (const auto& list : {faceTriangles(), stripTriangles()}) {
        // A fresh set for each list, so the faces and the strips must each reach every vertex on
        // their own.
        std::vector<bool> used(n);
        for (const Tri& t : list)
            for (int i : t) {
                // Checked before the write below, which would otherwise land outside the vector.
                ASSERT_LT(i, n);
                used[i] = true;
            }
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    }
}

TEST(Model, PositionsLieOnTheSphereWithinTheStatedRanges)
{
    const MeshRecord& m = model();
    const float lo[3] = {-18.2058f, -17.2420f, -16.7600f}, hi[3] = {16.2781f, 17.2420f, 17.7239f};
    for (int i = 0; i < m.nNumVertex; ++i) {
        double r2 = 0;
        for (int k = 0; k < 3; ++k) {
            float p = m.pVertex[3 * i + k];
            EXPECT_GE(p, lo[k] - 1e-4f) << "vertex " << i;
            EXPECT_LE(p, hi[k] + 1e-4f) << "vertex " << i;
            r2 += (p - m.fCenter[k]) * (p - m.fCenter[k]);
        }
        EXPECT_NEAR(std::sqrt(r2), 17.2420, 2e-3) << "vertex " << i;
    }
}

TEST(Model, TextureCoordinatesStayInRangeAndNoTriangleWrapsTheSeam)
{
    const MeshRecord& m = model();
    for (int i = 0; i < m.nNumVertex; ++i) {
        EXPECT_GE(m.pUV[2 * i], -0.2f) << "vertex " << i;
        EXPECT_LE(m.pUV[2 * i], 0.9754f) << "vertex " << i;
        EXPECT_GE(m.pUV[2 * i + 1], 0.0f) << "vertex " << i;
        EXPECT_LE(m.pUV[2 * i + 1], 1.0f) << "vertex " << i;
    }
    // A triangle spanning most of the texture would smear it round the whole sphere.
    for (const Tri& t : faceTriangles()) {
        float u0 = m.pUV[2 * t[0]], u1 = m.pUV[2 * t[1]], u2 = m.pUV[2 * t[2]];
        // Table entries 0, 1 and 2 have u = 0.7, 0.5 and 0.6, a spread of 0.2.
        EXPECT_LT(std::max({u0, u1, u2}) - std::min({u0, u1, u2}), 0.25f) << t[0] << " " << t[1] << " " << t[2];
    }
}

TEST(Model, NormalsAreUnitAndPointOutwards)
{
    const MeshRecord& m = model();
    for (int i = 0; i < m.nNumVertex; ++i) {
        const float* n = m.pNormals + 3 * i;
        double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        EXPECT_NEAR(len, 1.0, 1e-4) << "vertex " << i;
        double dot = 0;
        // The cosine between the normal and the direction from the centre; 0.99 allows about 8
        // degrees.
        for (int k = 0; k < 3; ++k) dot += n[k] * (m.pVertex[3 * i + k] - m.fCenter[k]) / 17.2420;
        EXPECT_GT(dot, 0.99) << "vertex " << i;
    }
}

TEST(Model, SurfaceIsClosedAcrossTheSeamDuplicates)
{
    // Seam copies share a position; by position every edge must border exactly two faces.
    const MeshRecord& m = model();
    std::map<std::array<float, 3>, int> point;
    std::vector<int> pointOf(m.nNumVertex);
    // emplace keeps an existing entry, so a seam copy gets the number of the first vertex at its
    // position, and new positions are numbered 0, 1, 2 and so on. Positions match only when their
    // floats are equal.
    for (int i = 0; i < m.nNumVertex; ++i)
        pointOf[i] = point.emplace(std::array<float, 3>{m.pVertex[3 * i], m.pVertex[3 * i + 1], m.pVertex[3 * i + 2]},
                                   static_cast<int>(point.size())).first->second;
    EXPECT_EQ(point.size(), 162u);
    std::map<std::pair<int, int>, int> edges;
    for (const Tri& t : faceTriangles())
        for (int e = 0; e < 3; ++e) {
            int a = pointOf[t[e]], b = pointOf[t[(e + 1) % 3]];
            // The smaller point comes first, so two faces that walk an edge in opposite directions
            // count towards the same key.
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    // 320 faces with 3 edges, each shared by two, give 480. With 162 points, 162 - 480 + 320 = 2,
    // as for a sphere.
    EXPECT_EQ(edges.size(), 480u);
    for (const auto& [edge, count] : edges) EXPECT_EQ(count, 2) << edge.first << "-" << edge.second;
}

} // namespace
