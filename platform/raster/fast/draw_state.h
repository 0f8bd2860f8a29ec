// The per-draw constants the tile kernels read (DrawState, fast.h), derived in one place from
// a draw's state: scissor, pixel layouts, textures as 32-bit texels, stage classification,
// blending that changes anything, and the fog table. Textures and fog tables are kept from
// one draw to the next, and textures from one batch to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/raster/fast/records.h"

namespace raster::fast {

struct CachedTexture;

// Textures as the kernels read them: 32-bit textures as they are, others widened once and
// widened again only when their bytes change (checked once a batch).
class Textures {
 public:
  Textures();
  ~Textures();
  Texture resolve(const Image& img);
  // Called at the end of each batch (flush).
  void next_batch() { ++batch_; }

 private:
  std::vector<std::unique_ptr<CachedTexture>> textures_;
  uint64_t batch_ = 1;
};

// The fog tables of a batch: draws in a row usually share their fog, so a table is built only
// when it changes.
class Fogs {
 public:
  const Fog* get(const State& s);
  void next_batch() { count_ = 0; }

 private:
  std::vector<std::unique_ptr<Fog>> fogs_;
  uint32_t count_ = 0;
};

// The fog of a draw's state, worked out once (fog.cpp); a fog already built comes out the
// same for every state of the same fog_key.
FogKey fog_key(const State& s);
void build_fog(Fog& fog, const State& s);

// Fills ds, default-constructed, for a draw.
void derive(const DrawCall& call, Textures& textures, Fogs& fogs, DrawState& ds);

}  // namespace raster::fast
