// The demonstration's built-in model: one record pointing into constant arrays.
// The data lives in meshdata.cpp, written by scripts/gen-meshdata.py; rerun it, do not edit.
#pragma once

#include <cstdint>

struct MeshRecord {
    std::int32_t nNumVertex;             // length of the three per-vertex arrays
    std::int32_t nNumFaces;              // triangles in pFaces
    std::int32_t nNumStrips;             // entries in pStripLength
    std::int32_t nReserved0;             // not read
    std::int32_t nReserved1;             // not read
    float fCenter[3];                    // centre of the bounding box; copied, not used
    const float* pVertex;                // x, y, z per vertex
    const float* pUV;                    // u, v per vertex
    const float* pNormals;               // unit x, y, z per vertex
    const void* pReserved0;              // not read
    const void* pReserved1;
    const void* pReserved2;
    const std::uint16_t* pFaces;         // 3 indices per triangle
    const std::uint16_t* pStrips;        // all strips, one after the other; strip k has
                                         // pStripLength[k] + 2 entries
    const std::uint16_t* pStripLength;   // triangles per strip
};

constexpr int MAX_MESHES = 1;
extern const MeshRecord MeshTable[MAX_MESHES];
