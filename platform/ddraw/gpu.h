// What the HAL device draws with, and how often pictures came home from its GPU copies: for
// tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ddraw::gpu {

// Read-backs that brought a surface's newest pixels home from a rasteriser's own copy, since
// the process started.
uint64_t read_backs();

// Surfaces' pixels copied to the GPU by the live devices' rasterisers since each was made.
uint64_t uploads();

// Rasterisers whose device was released, kept while surfaces' newest pixels are on them.
size_t kept_rasterisers();

// The line the HAL device last said about its choice ("tablefog: the HAL device draws ...",
// no line end), or "" before any HAL device was made.
const std::string& last_choice();

}  // namespace ddraw::gpu
