/*
 * Turns a draw's API-level state into the constants that rasterising it needs. derive() copies the
 * state, works out target and depth layouts, resolves each active stage's texture through
 * Textures, and then classifies the stages, which relies on the textures and channel bits already
 * being filled in. Textures and Fogs hand out pointers into storage they own and reuse, so what a
 * DrawState points to holds only for its batch. next_batch() on each of them marks that boundary.
 */
#include "platform/raster/fast/draw_state.h"

#include <cstring>

#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"

namespace raster::fast {

using setup::usable;

// A widened texture kept across batches. The bytes it was widened from are kept too: a
// texture may be rewritten, or freed and its memory reused, between batches, so it is
// widened again whenever they differ, checked once a batch.
struct CachedTexture {
  Image source;
  // The source rows packed without padding, for comparison with the image's current bytes.
  std::vector<uint8_t> raw;
  std::vector<uint32_t> texels;
  std::vector<uint32_t> blocks;  // 16 texels more than the blocks, to start them on a line
  const uint32_t* first_block = nullptr;
  uint64_t checked = 0;  // batch of the last check
};

// The texels again in 4 x 4 blocks (see Texture::blocks), for power-of-two sizes of at
// least 4 x 4.
static void make_blocks(CachedTexture& c, int width, int height) {
  // Cleared first, because a reused entry may still point at the blocks of an earlier texture.
  c.first_block = nullptr;
  if (width < 4 || height < 4 || (width & (width - 1)) || (height & (height - 1))) return;
  const size_t n = static_cast<size_t>(width) * height;
  c.blocks.resize(n + 16);
  const uintptr_t at = reinterpret_cast<uintptr_t>(c.blocks.data());
  // Skips to the next 64-byte boundary: an address 16 past one skips 48 bytes, or 12 texels. The
  // skip is at most 15 texels, which the 16 spare ones cover.
  uint32_t* out = c.blocks.data() + ((64 - at % 64) % 64) / 4;
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = c.texels.data() + static_cast<size_t>(y) * width;
    // Blocks run row by row, and so do the texels within each. At width 8, texel (5, 6) is in
    // block 1 * 2 + 1 = 3, at 3 * 16 + 2 * 4 + 1 = 57.
    for (int x = 0; x < width; ++x) out[((y >> 2) * (width >> 2) + (x >> 2)) * 16 + (y & 3) * 4 + (x & 3)] = in[x];
  }
  c.first_block = out;
}

// A target rather than a hard limit: the list grows past it when every entry is in use by the
// current batch.
constexpr size_t MAX_CACHED_TEXTURES = 32;

// Defined here because destroying the unique_ptr list needs the complete CachedTexture, which the
// header only declares.
Textures::Textures() = default;
Textures::~Textures() = default;

Texture Textures::resolve(const Image& img) {
  Texture t;
  // The default Texture stands for no texture; derive() and classify_stages() test its texels
  // pointer.
  if (!usable(img) || !is_colour_format(img.format)) return t;
  t.width = img.width;
  t.height = img.height;
  // These pixels are used in place with no copy, so the image's memory must stay put while the
  // batch uses it. The pitch must be positive and a whole number of texels; other 32-bit images go
  // through the cache.
  if ((img.format == Format::X8R8G8B8 || img.format == Format::A8R8G8B8) && img.pitch > 0 &&
      img.pitch % 4 == 0) {
    t.texels = reinterpret_cast<const uint32_t*>(img.pixels);
    t.pitch = img.pitch / 4;
    t.alpha_or = img.format == Format::X8R8G8B8 ? 0xFF000000u : 0;
    return t;
  }
  // Other formats are widened to 8 bits a channel: each channel to the 8-bit value nearest
  // its own v / max.
  CachedTexture* c = nullptr;
  for (const auto& e : textures_)
    if (e->source == img) c = e.get();
  // Bytes of real pixels in a row, without the pitch's padding, so changes in the padding do not
  // count as changes to the texture.
  const size_t row_bytes = static_cast<size_t>(img.width) * bytes_per_pixel(img.format);
  bool stale = false;
  if (c == nullptr) {
    if (textures_.size() < MAX_CACHED_TEXTURES) {
      textures_.push_back(std::make_unique<CachedTexture>());
      c = textures_.back().get();
    } else {
      // Evict the one checked longest ago, never one in use in this batch.
      for (const auto& e : textures_)
        if (e->checked != batch_ && (c == nullptr || e->checked < c->checked)) c = e.get();
      // Everything is in use: earlier draws of this batch hold pointers into these entries, so
      // overwriting one would change their texels. A new entry is added instead.
      if (c == nullptr) {
        textures_.push_back(std::make_unique<CachedTexture>());
        c = textures_.back().get();
      }
    }
    c->source = img;
    stale = true;
  } else if (c->checked != batch_) {
    for (int y = 0; y < img.height && !stale; ++y)
      stale = std::memcmp(c->raw.data() + y * row_bytes, pixel_address(img, 0, y), row_bytes) != 0;
  }
  c->checked = batch_;
  if (stale) {
    c->raw.resize(row_bytes * img.height);
    c->texels.resize(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
      std::memcpy(c->raw.data() + y * row_bytes, pixel_address(img, 0, y), row_bytes);
      for (int x = 0; x < img.width; ++x) {
        double argb[4];
        decode_unit(img.format, load_raw(pixel_address(img, x, y), img.format), argb);
        uint32_t v = 0;
        // The first channel ends up in the top byte. Adding 0.5 rounds to nearest: a 5-bit 16 is
        // 16 / 31 * 255 = 131.6, which gives 132.
        for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint32_t>(argb[k] * 255.0 + 0.5);
        c->texels[static_cast<size_t>(y) * img.width + x] = v;
      }
    }
    make_blocks(*c, img.width, img.height);
  }
  t.texels = c->texels.data();
  t.blocks = c->first_block;
  t.pitch = img.width;
  t.alpha_or = has_alpha(img.format) ? 0 : 0xFF000000u;
  return t;
}

// Recognises the single textured MODULATE stage the program draws almost everything with,
// and whether anything reads the fragment's alpha.
static void classify_stages(DrawState& ds) {
  const State& s = ds.state;
  const Stage& st = s.stages[0];
  // Exact equality, so an argument carrying any extra modifier bits does not qualify and the draw
  // is left to the general case.
  auto plain = [](uint32_t arg, uint32_t what) { return arg == what; };
  // At stage 0 there is no earlier result, so the current colour is the diffuse colour and both
  // count as the same source.
  auto colour_source = [&](uint32_t arg) { return plain(arg, TA_DIFFUSE) || plain(arg, TA_CURRENT); };
  ds.simple_stage = false;
  if (ds.stage_count == 1 && ds.textures[0].texels && st.minfilter == st.magfilter &&
      st.colorop == TOP_MODULATE &&
      ((plain(st.colorarg1, TA_TEXTURE) && colour_source(st.colorarg2)) ||
       (plain(st.colorarg2, TA_TEXTURE) && colour_source(st.colorarg1)))) {
    const bool known = st.alphaop >= TOP_SELECTARG1 && st.alphaop <= TOP_BLENDCURRENTALPHA;
    // Meaningful only for the two SELECTARG operations, the only branch that reads it.
    const uint32_t selected = st.alphaop == TOP_SELECTARG1 ? st.alphaarg1 : st.alphaarg2;
    ds.simple_stage = true;
    // An alpha operation outside the range leaves the diffuse alpha as the result.
    if (!known) {
      ds.simple_alpha = SIMPLE_ALPHA_DIFFUSE;
    } else if (st.alphaop == TOP_SELECTARG1 || st.alphaop == TOP_SELECTARG2) {
      if (plain(selected, TA_TEXTURE)) ds.simple_alpha = SIMPLE_ALPHA_TEXTURE;
      else if (colour_source(selected)) ds.simple_alpha = SIMPLE_ALPHA_DIFFUSE;
      else ds.simple_stage = false;
    } else if (st.alphaop == TOP_MODULATE &&
               ((plain(st.alphaarg1, TA_TEXTURE) && colour_source(st.alphaarg2)) ||
                (plain(st.alphaarg2, TA_TEXTURE) && colour_source(st.alphaarg1)))) {
      ds.simple_alpha = SIMPLE_ALPHA_MODULATE;
    } else {
      // The colour part qualified but the alpha part has no short form, so the whole stage goes
      // back to the general case.
      ds.simple_stage = false;
    }
  }
  auto reads_alpha = [](uint32_t f) {
    return f == BLEND_SRCALPHA || f == BLEND_INVSRCALPHA || f == BLEND_SRCALPHASAT;
  };
  // Alpha comes from the texture alone and the texture's alpha is forced to 255, so every fragment
  // is fully opaque.
  const bool opaque = ds.simple_stage && ds.simple_alpha == SIMPLE_ALPHA_TEXTURE && ds.textures[0].alpha_or != 0;
  // Blending is dropped where it would only write the source: with alpha 1, source-alpha blending
  // is src * 1 + dst * 0, the same as ONE and ZERO.
  ds.blend = s.alphablendenable &&
             !(opaque && s.srcblend == BLEND_SRCALPHA && s.destblend == BLEND_INVSRCALPHA) &&
             !(s.srcblend == BLEND_ONE && s.destblend == BLEND_ZERO);
  // Besides the alpha test and blend factors, a target that stores alpha (bits[0] nonzero) needs
  // it. Stages outside the simple form always ask for it.
  ds.needs_alpha = !ds.simple_stage || s.alphatestenable || ds.bits[0] != 0 ||
                   (ds.blend && (reads_alpha(s.srcblend) || reads_alpha(s.destblend)));
}

const Fog* Fogs::get(const State& s) {
  // Only the latest table is compared, so draws with fogs A, B, A build three tables.
  const Fog* last = count_ ? fogs_[count_ - 1].get() : nullptr;
  if (last && *last == fog_key(s)) return last;
  // Slots from earlier batches are refilled before new ones are made. Each Fog is allocated
  // separately, so growing the list does not move tables that earlier draws point to.
  if (count_ == fogs_.size()) fogs_.push_back(std::make_unique<Fog>());
  Fog* f = fogs_[count_++].get();
  build_fog(*f, s);
  return f;
}

void derive(const DrawCall& call, Textures& textures, Fogs& fogs, DrawState& ds) {
  const State& s = call.state;
  ds.state = s;
  ds.target = call.target;
  ds.depth = call.depth;
  ds.depth_test = setup::depth_tested(s, call.depth);
  ds.scissor = setup::scissor(s, call.target, call.depth);
  ds.target_bpp = bytes_per_pixel(call.target.format);
  {
    const pixel_detail::Layout l = pixel_detail::layout(call.target.format);
    // Channel order here is alpha, red, green, blue, so index 0 is alpha.
    const int32_t bits[4] = {l.abits, l.rbits, l.gbits, l.bbits}, shift[4] = {l.ashift, l.rshift, l.gshift, l.bshift};
    for (int k = 0; k < 4; ++k) {
      ds.bits[k] = bits[k];
      ds.shift[k] = shift[k];
      // A 5-bit channel gives 31; a channel the format lacks gives 0.
      ds.channel_max[k] = static_cast<float>((1u << bits[k]) - 1);
    }
  }
  if (ds.depth_test) {
    ds.depth_bpp = bytes_per_pixel(call.depth.format);
    ds.depth_max = depth_max(call.depth.format);
    // True when depth fills every bit of its pixel: 2 bytes with a maximum of 0xFFFF do, 4 bytes
    // with 0xFFFFFF do not. Four bytes are handled apart because shifting a 32-bit 1 by 32 is
    // undefined.
    ds.depth_whole = ds.depth_max == (ds.depth_bpp == 4 ? 0xFFFFFFFFu : (1u << 8 * ds.depth_bpp) - 1);
  }
  for (int i = 0; i < MAX_STAGES; ++i) {
    // The first disabled stage ends the chain, even if later ones are set.
    if (s.stages[i].colorop == TOP_DISABLE) break;
    ds.stage_count = i + 1;
    ds.textures[i] = textures.resolve(s.stages[i].texture);
    Texture& t = ds.textures[i];
    // The exponent of a power of two, so 64 gives 6, or -1 for any other value.
    auto log2 = [](int32_t v) { return (v > 0 && (v & (v - 1)) == 0) ? __builtin_ctz(static_cast<uint32_t>(v)) : -1; };
    auto bitwise = [](uint32_t mode) { return mode == TADDRESS_WRAP || mode == TADDRESS_MIRROR; };
    // With power-of-two sizes and pitch, wrapping and mirroring can be done with masks and shifts;
    // other address modes or sizes leave fast_address unset.
    if (t.texels && log2(t.width) >= 0 && log2(t.height) >= 0 && log2(t.pitch) >= 0 &&
        bitwise(s.stages[i].addressu) && bitwise(s.stages[i].addressv)) {
      t.fast_address = true;
      t.log2w = log2(t.width);
      t.log2h = log2(t.height);
      t.log2pitch = log2(t.pitch);
    }
    if (ds.textures[i].texels) ds.needs_texcoords = true;
  }
  classify_stages(ds);
  for (int k = 0; k < 4; ++k) {
    // The order is red, green, blue, alpha, unlike bits and shift above. A factor of 0x80FF0000
    // gives 1, 0, 0 and about 0.502.
    static const int shift[4] = {16, 8, 0, 24};
    ds.tfactor[k] = static_cast<float>((s.texturefactor >> shift[k]) & 0xFF) / 255.0f;
  }
  ds.fog = s.fogenable;
  if (ds.fog) ds.fog_table = fogs.get(s);
}

}  // namespace raster::fast
