// One shader program for each state key: the texture stages' operations and arguments, the
// textures bound, the fog mode and its depth, specular, flat shading and the alpha test are
// compiled in; the values (texture factor, fog colour and range, alpha reference, border
// colours, the target's size) are uniforms, set only when they change.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/raster/gl/api.h"
#include "platform/raster/raster.h"

namespace raster::gl {

struct StageKey {
  uint8_t colorop = 0, colorarg1 = 0, colorarg2 = 0;
  uint8_t alphaop = 0, alphaarg1 = 0, alphaarg2 = 0;
  uint8_t texture = 0;  // a texture is bound
  // Border addressing is drawn by the shader (the APIs' border clamp is not everywhere):
  // then the addressing and filters are part of the key too; all zero otherwise.
  uint8_t border = 0, addressu = 0, addressv = 0, magfilter = 0, minfilter = 0;
};

enum : uint8_t { FOG_OFF = 0, FOG_TABLE_EXP = 1, FOG_TABLE_EXP2 = 2, FOG_TABLE_LINEAR = 3, FOG_VERTEX = 4 };

struct ProgramKey {
  StageKey stages[MAX_STAGES];
  uint8_t fog = FOG_OFF;
  uint8_t fog_on_w = 0;
  uint8_t specular = 0;
  uint8_t flat = 0;
  uint8_t alphafunc = 0;  // 0: no alpha test
  // A 16-bit target drawn without blending: the colour rounded to its steps here, as the
  // reference rounds, not by the driver's conversion. The target's Format; 0 otherwise.
  uint8_t quantise = 0;
  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(ProgramKey) == MAX_STAGES * sizeof(StageKey) + 6, "no padding: compared as bytes");

struct ProgramKeyHash {
  size_t operator()(const ProgramKey& k) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

ProgramKey program_key(const State& s, const bool has_texture[MAX_STAGES], Format target);

// The shaders' sources for a key (tests look at them; the cache compiles them).
std::string vertex_source(Api api, const ProgramKey& key);
std::string fragment_source(Api api, const ProgramKey& key);

// Uniform values of a program, kept so that each is set only when it changes.
struct Uniforms {
  float scale[2] = {0, 0};
  uint32_t tfactor = 0, fogcolor = 0, border[MAX_STAGES] = {0, 0};
  float fog[3] = {0, 0, 0};
  float alpharef = -1;
};

struct Program {
  GLuint id = 0;
  GLint scale = -1, tfactor = -1, fogcolor = -1, fog = -1, alpharef = -1, border[MAX_STAGES] = {-1, -1};
  Uniforms values;
  bool fresh = true;  // nothing set yet
};

// Compiles and links; 0 when either fails (the log goes to `error`).
GLuint build_program(const std::string& vs, const std::string& fs, std::string& error);

class ProgramCache {
 public:
  explicit ProgramCache(Api api, bool (*fails)(const char*)) : api_(api), fails_(fails) {}
  ~ProgramCache();
  // nullptr when the program cannot be made.
  Program* get(const ProgramKey& key);
  size_t size() const { return programs_.size(); }
  // Drops the names without deleting (their context is gone).
  void abandon() { programs_.clear(); }

 private:
  Api api_;
  bool (*fails_)(const char*);
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> programs_;
};

// The table-fog factor in the shading language, as raster::fog_factor.
extern const char* const kFogFactorGlsl;

}  // namespace raster::gl
