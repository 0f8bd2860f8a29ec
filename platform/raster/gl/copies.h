// The GPU copies of the surfaces, keyed by the Image they were made from (pixels, size,
// format): a texture each, uploaded at first use and again after written(), and the
// framebuffers that draw into them.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/state.h"
#include "platform/raster/raster.h"

namespace raster::gl {

struct Copy {
  GLuint texture = 0;
  int width = 0, height = 0;
  Format format = Format::Unknown;
  bool stale = false;  // the pixels in system memory are newer
};

class Copies {
 public:
  Copies(Api api, StateCache& state, bool (*fails)(const char*)) : api_(api), state_(state), fails_(fails) {}
  ~Copies() { clear(); }

  Copy* find(const Image& img);
  // The current copy of img: made and uploaded at first use, uploaded again when stale;
  // nullptr when no texture can be made. With `overwritten` the caller is about to write
  // every pixel (a whole clear): the copy is made or made current without an upload.
  Copy* get(const Image& img, bool overwritten = false);
  void written(const Image& img);
  // Drops every copy of the memory behind img.pixels.
  void forget(const Image& img);
  // A framebuffer drawing into the colour copy and the depth copy (either may be nullptr);
  // 0 when it cannot be made complete.
  GLuint framebuffer(const Copy* colour, const Copy* depth);
  void clear();
  // Drops the names without deleting them (their context is gone).
  void abandon();
  // Changes whenever a copy is dropped or goes stale.
  uint64_t generation() const { return generation_; }
  size_t size() const { return copies_.size(); }
  uint64_t uploads() const { return uploads_; }

 private:
  struct Key {
    const uint8_t* pixels;
    int32_t width, height;
    Format format;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.pixels) ^ (static_cast<size_t>(k.width) << 20) ^
             (static_cast<size_t>(k.height) << 4) ^ static_cast<size_t>(k.format);
    }
  };
  static Key key(const Image& img) { return {img.pixels, img.width, img.height, img.format}; }
  bool upload(Copy& c, const Image& img, bool overwritten);
  void drop(Copy& c);

  Api api_;
  StateCache& state_;
  bool (*fails_)(const char*);
  std::unordered_map<Key, Copy, KeyHash> copies_;
  std::map<std::pair<GLuint, GLuint>, GLuint> framebuffers_;
  std::vector<uint8_t> scratch_;
  uint64_t generation_ = 0, uploads_ = 0;
};

}  // namespace raster::gl
