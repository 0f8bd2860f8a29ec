// The GL rasteriser: draws are set up on the processor only as far as OpenGL needs (the
// triangles of a primitive as an indexed list, vertices copied once for the strips that share
// them), recorded in a batch, and sent when the batch is submitted: one upload into each ring
// buffer, then each run of draws with one state as one glDrawElements, every state set only
// when it changed.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/blit.h"
#include "platform/raster/gl/context.h"
#include "platform/raster/gl/copies.h"
#include "platform/raster/gl/gl.h"
#include "platform/raster/gl/program.h"
#include "platform/raster/gl/ring.h"
#include "platform/raster/gl/state.h"
#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"

namespace raster::gl {

namespace {

std::atomic<uint64_t> g_read_backs{0};

// A batch is sent when it holds this many bytes of vertices.
constexpr size_t kBatchBytes = size_t{4} << 20;

GLenum blend_factor(uint32_t f, bool src) {
  switch (f) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return src ? GL_ONE : GL_ZERO;
  }
}

GLenum compare_func(uint32_t f) {
  if (f >= CMP_NEVER && f <= CMP_ALWAYS) return GL_NEVER + (f - CMP_NEVER);
  return GL_ALWAYS;
}

GLint address_mode(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

bool software_renderer(const std::string& r) {
  for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "swiftshader", "Software Rasterizer"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

std::string renderer_string() {
  const GLubyte* r = glGetString(GL_RENDERER);
  return r ? reinterpret_cast<const char*>(r) : "";
}

void colour_of(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = (argb >> 24) / 255.0f;
}

// One run of draws with the same state, framebuffer and textures, contiguous in the batch's
// indices.
struct Command {
  uint32_t state;  // into states_
  Program* program;
  GLuint framebuffer;
  GLuint texture[MAX_STAGES];
  int width, height;  // of the target
  setup::Box scissor;
  bool depth_tested;
  bool alpha_write;
  size_t first, count;  // indices
};

class GlRasteriser final : public Rasteriser {
 public:
  GlRasteriser(const Options& options, std::unique_ptr<Context> context, ContextFactory factory)
      : options_(options), factory_(std::move(factory)) {
    start(std::move(context));
  }
  ~GlRasteriser() override { stop(); }

  void draw(const DrawCall& call) override;
  void clear(const ClearCall& call) override;
  void flush() override {
    if (!current()) return;
    send();
    check_lost();
    if (!lost_) glFinish();
  }
  void submit() override {
    if (!current()) return;
    send();
    check_lost();
    if (!lost_) glFlush();
  }
  bool keeps_copies() const override { return true; }
  bool read_back(const Image& image) override;
  void written(const Image& image) override {
    if (copies_) copies_->written(image);
  }
  void forget(const Image& image) override {
    // A lost rasteriser drops every copy when it is restored.
    if (!current()) return;
    send();
    copies_->forget(image);
  }
  bool blit(const Image& dst, const Rect& dst_rect, const Image& src, const Rect& src_rect) override;
  bool lost() const override { return lost_; }
  bool restore() override;
  Counts counts() const {
    Counts c;
    if (!programs_) return c;
    c.programs = programs_->size();
    c.uploads = copies_->uploads();
    c.draws = draws_;
    c.state_calls = state_->calls();
    c.batches = batches_;
    return c;
  }

 private:
  void start(std::unique_ptr<Context> context);
  void stop();
  bool current(bool check = true) { return context_ && !lost_ && context_->make_current(check); }
  void lose() { lost_ = true; }
  void check_lost();
  void send();
  void run(const Command& c);
  GLuint sampler(const Stage& s);
  bool read_depth_by_drawing(const Copy& copy, const Image& image);

  Options options_;
  ContextFactory factory_;
  std::unique_ptr<Context> context_;
  Api api_ = Api::GL33;
  bool lost_ = false;
  std::unique_ptr<StateCache> state_;
  std::unique_ptr<ProgramCache> programs_;
  std::unique_ptr<Copies> copies_;
  std::unique_ptr<Blitter> blitter_;
  Ring vertex_ring_, index_ring_;
  GLuint vao_ = 0;
  std::unordered_map<uint32_t, GLuint> samplers_;
  std::vector<uint8_t> scratch_;

  // The batch: vertices as the caller gave them, triangle-list indices into them.
  std::vector<Vertex> vertices_;
  std::vector<uint32_t> indices_;
  std::vector<State> states_;
  std::vector<Command> commands_;
  // The vertex array copied last, for the draws that follow it with the same array.
  const Vertex* staged_from_ = nullptr;
  uint64_t staged_version_ = 0;  // the draw's vertices_version when staged
  uint32_t staged_first_ = 0, staged_count_ = 0;
  size_t staged_at_ = 0;
  bool staged_finite_ = true;  // every vertex staged last is a finite number
  uint64_t draws_ = 0, batches_ = 0;
  // What the last draw resolved, while nothing changed.
  uint64_t resolved_generation_ = ~uint64_t{0};
  Image resolved_target_, resolved_depth_;

  // Depth copied into colour by a draw (OpenGL ES has no depth read-back).
  GLuint depth_program_ = 0, depth_target_ = 0, depth_framebuffer_ = 0;
  GLint depth_max_ = -1;
  int depth_target_w_ = 0, depth_target_h_ = 0;
};

void GlRasteriser::start(std::unique_ptr<Context> context) {
  context_ = std::move(context);
  lost_ = false;
  draws_ = batches_ = 0;
  api_ = context_->api();
  context_->make_current();
  state_ = std::make_unique<StateCache>(api_);
  programs_ = std::make_unique<ProgramCache>(api_, options_.fails);
  copies_ = std::make_unique<Copies>(api_, *state_, options_.fails);
  blitter_ = std::make_unique<Blitter>(api_, *state_, options_.fails);
  api::set_defaults(api_);
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  if ((options_.fails && options_.fails("GLCreateBuffer")) || !vertex_ring_.create(GL_ARRAY_BUFFER, kBatchBytes * 2) ||
      !index_ring_.create(GL_ELEMENT_ARRAY_BUFFER, kBatchBytes)) {
    lose();
    return;
  }
  for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
}

void GlRasteriser::stop() {
  if (!context_) return;
  vertices_.clear();
  indices_.clear();
  states_.clear();
  commands_.clear();
  staged_from_ = nullptr;
  resolved_generation_ = ~uint64_t{0};
  if (context_->make_current()) {
    copies_->clear();
    programs_.reset();
    blitter_.reset();
    for (auto& [k, s] : samplers_) glDeleteSamplers(1, &s);
    vertex_ring_.destroy();
    index_ring_.destroy();
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (depth_program_) glDeleteProgram(depth_program_);
    if (depth_framebuffer_) glDeleteFramebuffers(1, &depth_framebuffer_);
    if (depth_target_) glDeleteTextures(1, &depth_target_);
  } else {
    copies_->abandon();
    programs_->abandon();
    blitter_->abandon();
    vertex_ring_.abandon();
    index_ring_.abandon();
  }
  samplers_.clear();
  vao_ = depth_program_ = depth_framebuffer_ = depth_target_ = 0;
  depth_target_w_ = depth_target_h_ = 0;
  copies_.reset();
  programs_.reset();
  blitter_.reset();
  state_.reset();
  context_.reset();
}

bool GlRasteriser::restore() {
  if (!lost_ && context_) return true;
  stop();
  if (!factory_) return false;
  MadeContext m = factory_();
  if (!m.context) return false;
  start(std::move(m.context));
  return !lost_;
}

void GlRasteriser::check_lost() {
  if (lost_) return;
  if (options_.fails && options_.fails("GLContextLost")) {
    lose();
    return;
  }
  if (api::ResetStatus reset = context_->reset_status(); reset && reset() != GL_NO_ERROR) lose();
}

GLuint GlRasteriser::sampler(const Stage& s) {
  const uint32_t key = (s.addressu & 0xFF) | (s.addressv & 0xFF) << 8 | (s.magfilter & 0xFF) << 16 |
                       (s.minfilter & 0xFF) << 24;
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint id = 0;
  glGenSamplers(1, &id);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, address_mode(s.addressu));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, address_mode(s.addressv));
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, s.magfilter == TFILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, s.minfilter == TFILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
  samplers_.emplace(key, id);
  return id;
}

void GlRasteriser::draw(const DrawCall& call) {
  if (lost_ || !setup::drawable(call)) return;
  const State& st = call.state;
  const setup::Box box = setup::scissor(st, call.target, call.depth);
  if (box.empty()) return;
  const uint32_t stream = call.indices ? call.index_count : call.vertex_count;
  const uint32_t triangles = setup::triangles(call.primitive, stream);
  if (triangles == 0) return;
  if (!current(false)) return;

  // The vertices the triangles name.
  const uint32_t used = call.primitive == TRIANGLELIST ? 3 * triangles : triangles + 2;
  uint32_t lo = 0, hi = 0;
  if (call.indices) {
    lo = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < used; ++i) {
      const uint32_t n = call.indices[i];
      if (n >= call.vertex_count) continue;
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    if (lo == 0xFFFFFFFFu) return;
  } else {
    hi = std::min(used, call.vertex_count);
    if (hi == 0) return;
    --hi;
  }

  const uint32_t wanted = call.vertex_count <= 4 * (hi - lo + 1) + 256 ? call.vertex_count : hi - lo + 1;
  if ((vertices_.size() + wanted) * sizeof(Vertex) > kBatchBytes && !commands_.empty()) send();

  // Resolve the state: textures, target and depth copies, framebuffer, program.
  bool new_state = states_.empty() || !(states_.back() == st);
  bool resolve = new_state || copies_->generation() != resolved_generation_ || !(call.target == resolved_target_) ||
                 !(call.depth == resolved_depth_) || commands_.empty();
  if (resolve) {
    bool has_texture[MAX_STAGES] = {};
    GLuint textures[MAX_STAGES] = {};
    for (int i = 0; i < MAX_STAGES; ++i) {
      const Image& t = st.stages[i].texture;
      has_texture[i] = t.pixels && t.width > 0 && t.height > 0 && is_colour_format(t.format) && setup::usable(t);
      if (!has_texture[i]) continue;
      // A copy about to be uploaded again: the draws recorded so far read what it holds now.
      if (Copy* c = copies_->find(t); c && c->stale) send();
      Copy* c = copies_->get(t);
      if (!c) {
        lose();
        return;
      }
      textures[i] = c->texture;
    }
    const bool tested = setup::depth_tested(st, call.depth);
    const bool depth_fits = setup::usable(call.depth) && is_depth_format(call.depth.format) &&
                            call.depth.width >= call.target.width && call.depth.height >= call.target.height;
    for (const Image* img : {&call.target, &call.depth}) {
      if (img == &call.depth && !(tested || depth_fits)) continue;
      if (Copy* c = copies_->find(*img); c && c->stale) send();
    }
    Copy* target = copies_->get(call.target);
    Copy* depth = (tested || depth_fits) ? copies_->get(call.depth) : nullptr;
    if (!target || ((tested || depth_fits) && !depth)) {
      lose();
      return;
    }
    // A texture made or uploaded above may have been the target's own.
    for (int i = 0; i < MAX_STAGES; ++i)
      if (has_texture[i]) textures[i] = copies_->find(st.stages[i].texture)->texture;
    const GLuint fb = copies_->framebuffer(target, depth);
    if (!fb) {
      lose();
      return;
    }
    Program* program = programs_->get(program_key(st, has_texture, call.target.format));
    if (!program) {
      lose();
      return;
    }
    if (new_state || states_.empty()) states_.push_back(st);
    Command c{};
    c.state = static_cast<uint32_t>(states_.size() - 1);
    c.program = program;
    c.framebuffer = fb;
    for (int i = 0; i < MAX_STAGES; ++i) c.texture[i] = textures[i];
    c.width = call.target.width;
    c.height = call.target.height;
    c.scissor = box;
    c.depth_tested = tested;
    c.alpha_write = has_alpha(call.target.format);
    c.first = indices_.size();
    c.count = 0;
    commands_.push_back(c);
    resolved_generation_ = copies_->generation();
    resolved_target_ = call.target;
    resolved_depth_ = call.depth;
  } else if (commands_.back().scissor.x0 != box.x0 || commands_.back().scissor.y0 != box.y0 ||
             commands_.back().scissor.x1 != box.x1 || commands_.back().scissor.y1 != box.y1 ||
             commands_.back().first + commands_.back().count != indices_.size()) {
    Command c = commands_.back();
    c.scissor = box;
    c.first = indices_.size();
    c.count = 0;
    commands_.push_back(c);
  }

  // The strips of one model share its vertex array: it goes into the batch once while it
  // stays as it was.
  const bool same = call.vertices == staged_from_ && lo >= staged_first_ && hi < staged_first_ + staged_count_ &&
                    ((call.vertices_version && call.vertices_version == staged_version_) ||
                     std::memcmp(call.vertices + lo, vertices_.data() + staged_at_ + (lo - staged_first_),
                                 (hi - lo + 1) * sizeof(Vertex)) == 0);
  if (!same) {
    // The whole array where the draw uses much of it, else only its part.
    uint32_t first = lo, count = hi - lo + 1;
    if (call.vertex_count <= 4 * count + 256) {
      first = 0;
      count = call.vertex_count;
    }
    staged_at_ = vertices_.size();
    vertices_.insert(vertices_.end(), call.vertices + first, call.vertices + first + count);
    staged_from_ = call.vertices;
    staged_version_ = call.vertices_version;
    staged_first_ = first;
    staged_count_ = count;
    staged_finite_ = true;
    for (uint32_t i = first; i < first + count && staged_finite_; ++i) staged_finite_ = setup::finite(call.vertices[i]);
  }
  const uint32_t base = static_cast<uint32_t>(staged_at_) - staged_first_;

  // The triangles as a list; a corner that names no vertex or is not a finite number drops
  // its triangle. Without provoking-vertex control the first corner goes last.
  const bool rotate = st.shademode == SHADE_FLAT && api::flat_from_last(api_);
  const size_t before = indices_.size();
  indices_.resize(before + 3 * size_t{triangles});
  uint32_t* out = indices_.data() + before;
  for (uint32_t i = 0; i < triangles; ++i) {
    uint32_t slot[3];
    if (!setup::corners(call.primitive, i, call.indices, 0, call.vertex_count, call.vertex_count, slot)) continue;
    if (!staged_finite_ && (!setup::finite(call.vertices[slot[0]]) || !setup::finite(call.vertices[slot[1]]) ||
                            !setup::finite(call.vertices[slot[2]])))
      continue;
    if (rotate) {
      out[0] = base + slot[1];
      out[1] = base + slot[2];
      out[2] = base + slot[0];
    } else {
      out[0] = base + slot[0];
      out[1] = base + slot[1];
      out[2] = base + slot[2];
    }
    out += 3;
  }
  indices_.resize(static_cast<size_t>(out - indices_.data()));
  commands_.back().count += indices_.size() - before;
}

void GlRasteriser::run(const Command& c) {
  const State& st = states_[c.state];
  StateCache& s = *state_;
  s.framebuffer(c.framebuffer);
  s.viewport(c.width, c.height);
  s.scissor(c.scissor.x0, c.scissor.y0, c.scissor.x1 - c.scissor.x0, c.scissor.y1 - c.scissor.y0);
  s.program(c.program->id);
  Program& p = *c.program;
  Uniforms& u = p.values;
  const float scale[2] = {2.0f / c.width, 2.0f / c.height};
  if (p.fresh || scale[0] != u.scale[0] || scale[1] != u.scale[1]) {
    glUniform2fv(p.scale, 1, scale);
    u.scale[0] = scale[0];
    u.scale[1] = scale[1];
  }
  if (p.fresh || st.texturefactor != u.tfactor) {
    float f[4];
    colour_of(st.texturefactor, f);
    glUniform4fv(p.tfactor, 1, f);
    u.tfactor = st.texturefactor;
  }
  if (p.fresh || st.fogcolor != u.fogcolor) {
    float f[4];
    colour_of(st.fogcolor, f);
    glUniform3fv(p.fogcolor, 1, f);
    u.fogcolor = st.fogcolor;
  }
  if (p.fresh || st.fogstart != u.fog[0] || st.fogend != u.fog[1] || st.fogdensity != u.fog[2]) {
    const float f[3] = {st.fogstart, st.fogend, st.fogdensity};
    glUniform3fv(p.fog, 1, f);
    u.fog[0] = f[0];
    u.fog[1] = f[1];
    u.fog[2] = f[2];
  }
  const float alpharef = static_cast<float>(st.alpharef & 0xFF);
  if (p.fresh || alpharef != u.alpharef) {
    glUniform1f(p.alpharef, alpharef);
    u.alpharef = alpharef;
  }
  for (int i = 0; i < MAX_STAGES; ++i) {
    if (p.border[i] >= 0 && (p.fresh || st.stages[i].bordercolor != u.border[i])) {
      float f[4];
      colour_of(st.stages[i].bordercolor, f);
      glUniform4fv(p.border[i], 1, f);
      u.border[i] = st.stages[i].bordercolor;
    }
    if (c.texture[i]) {
      s.texture(i, c.texture[i]);
      s.sampler(i, sampler(st.stages[i]));
    }
  }
  p.fresh = false;
  s.depth(c.depth_tested, compare_func(st.zfunc), st.zwriteenable);
  GLenum dst = blend_factor(st.destblend, false);
  // min(source alpha, 1 - destination alpha) on the destination is zero where the target has
  // no alpha (it reads one); with alpha, OpenGL ES cannot say it, and zero is the nearest.
  if (dst == GL_SRC_ALPHA_SATURATE && !api::saturate_for_destination(api_)) dst = GL_ZERO;
  s.blend(st.alphablendenable, blend_factor(st.srcblend, true), dst);
  // Rows are not flipped, so what runs clockwise on the screen runs counter-clockwise for GL.
  s.cull(st.cullmode == CULL_CCW ? GL_BACK : st.cullmode == CULL_CW ? GL_FRONT : 0);
  s.colour_mask(true, c.alpha_write);
  s.depth_clamp(!st.clip);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.count), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(c.first * sizeof(uint32_t)));
  ++draws_;
}

void GlRasteriser::send() {
  if (commands_.empty() || lost_) {
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    states_.clear();
    staged_from_ = nullptr;
    return;
  }
  if (!indices_.empty()) {
    ++batches_;
    const size_t v = vertex_ring_.put(vertices_.data(), vertices_.size() * sizeof(Vertex));
    const size_t i = index_ring_.put(indices_.data(), indices_.size() * sizeof(uint32_t));
    const auto at = [v](size_t offset) { return reinterpret_cast<const void*>(v + offset); };
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, sx)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), at(offsetof(Vertex, diffuse)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), at(offsetof(Vertex, specular)));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, tu)));
    for (Command& c : commands_) {
      if (c.count == 0) continue;
      c.first += i / sizeof(uint32_t);
      run(c);
    }
  }
  vertices_.clear();
  indices_.clear();
  commands_.clear();
  // The last state stays, so that the next draw of the same state shares it.
  if (states_.size() > 1) {
    State last = states_.back();
    states_.clear();
    states_.push_back(last);
  }
  staged_from_ = nullptr;
}

void GlRasteriser::clear(const ClearCall& call) {
  if (lost_ || call.rects == nullptr || call.rect_count == 0) return;
  const bool colour = setup::clears_colour(call);
  const bool depth = setup::clears_depth(call);
  if (!colour && !depth) return;
  if (!current()) return;
  send();
  if (colour) {
    if (Copy* c = copies_->find(call.target); c && c->stale) send();
  }
  // A clear of every pixel needs nothing from memory; the stencil of Z24S8 is not cleared.
  auto covered = [&](const Image& img) {
    for (uint32_t i = 0; i < call.rect_count; ++i) {
      const Rect& r = call.rects[i];
      if (r.x1 <= 0 && r.y1 <= 0 && r.x2 >= img.width && r.y2 >= img.height) return true;
    }
    return false;
  };
  Copy* target = colour ? copies_->get(call.target, covered(call.target)) : nullptr;
  Copy* zbuffer = depth ? copies_->get(call.depth, call.depth.format != Format::Z24S8 && covered(call.depth)) : nullptr;
  if ((colour && !target) || (depth && !zbuffer)) {
    lose();
    return;
  }
  const bool together = colour && depth && call.target.width == call.depth.width &&
                        call.target.height == call.depth.height;
  StateCache& s = *state_;
  // The stored value the reference writes, as its exact fractions: a driver's own rounding
  // of a colour into a 16-bit target may go the other way.
  float c[4] = {0, 0, 0, 1};
  if (colour) {
    double argb[4];
    decode_unit(call.target.format, encode_rounded(call.target.format, call.color), argb);
    c[0] = static_cast<float>(argb[1]);
    c[1] = static_cast<float>(argb[2]);
    c[2] = static_cast<float>(argb[3]);
    c[3] = static_cast<float>(argb[0]);
  }
  glClearColor(c[0], c[1], c[2], c[3]);
  const float z = call.z > 0.0f ? (call.z < 1.0f ? call.z : 1.0f) : 0.0f;
  api::clear_depth(api_, z);
  auto pass = [&](Copy* colour_copy, Copy* depth_copy, GLbitfield bits) {
    const GLuint fb = copies_->framebuffer(colour_copy, depth_copy);
    if (!fb) {
      lose();
      return;
    }
    s.framebuffer(fb);
    s.colour_mask(true, true);
    if (bits & GL_DEPTH_BUFFER_BIT) s.depth_write(true);
    const Copy* size = colour_copy ? colour_copy : depth_copy;
    for (uint32_t i = 0; i < call.rect_count; ++i) {
      const Rect& r = call.rects[i];
      const setup::Box b = setup::intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, size->width, size->height});
      if (b.empty()) continue;
      s.scissor(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
      glClear(bits);
    }
  };
  if (together) {
    pass(target, zbuffer, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    if (colour) pass(target, nullptr, GL_COLOR_BUFFER_BIT);
    if (depth && !lost_) pass(nullptr, zbuffer, GL_DEPTH_BUFFER_BIT);
  }
}

bool GlRasteriser::read_back(const Image& image) {
  if (!current() || !setup::usable(image)) return false;
  send();
  Copy* c = copies_->find(image);
  if (!c || c->stale) return false;
  bool ok = false;
  if (is_depth_format(image.format)) {
    const GLuint fb = copies_->framebuffer(nullptr, c);
    if (!fb) return false;
    state_->framebuffer(fb);
    ok = api::read_depth(api_, image, scratch_) || read_depth_by_drawing(*c, image);
  } else {
    const GLuint fb = copies_->framebuffer(c, nullptr);
    if (!fb) return false;
    state_->framebuffer(fb);
    ok = api::read_colour(api_, image, scratch_);
  }
  if (ok) g_read_backs.fetch_add(1, std::memory_order_relaxed);
  check_lost();
  return ok && !lost_;
}

bool GlRasteriser::read_depth_by_drawing(const Copy& copy, const Image& image) {
  if (!depth_program_) {
    if (options_.fails && options_.fails("GLCompileProgram")) {
      lose();
      return false;
    }
    const std::string vs = std::string(api::glsl_preamble(api_)) +
                           "void main() {\n"
                           "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                           "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
    const std::string fs = std::string(api::glsl_preamble(api_)) +
                           "uniform sampler2D u_depth;\nuniform float u_max;\n"
                           "layout(location = 0) out uvec4 o_value;\n"
                           "void main() {\n"
                           "  float d = texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r;\n"
                           "  o_value = uvec4(uint(min(d * u_max + 0.5, min(u_max, 4294967040.0))), 0u, 0u, 1u);\n}\n";
    std::string error;
    depth_program_ = build_program(vs, fs, error);
    if (!depth_program_) {
      lose();
      return false;
    }
    depth_max_ = glGetUniformLocation(depth_program_, "u_max");
    glUseProgram(depth_program_);
    glUniform1i(glGetUniformLocation(depth_program_, "u_depth"), 0);
    state_->program(0);
  }
  if (depth_target_w_ != copy.width || depth_target_h_ != copy.height) {
    if (depth_framebuffer_) {
      state_->deleted_framebuffer(depth_framebuffer_);
      glDeleteFramebuffers(1, &depth_framebuffer_);
    }
    if (depth_target_) {
      state_->deleted_texture(depth_target_);
      glDeleteTextures(1, &depth_target_);
    }
    glGenTextures(1, &depth_target_);
    state_->texture(0, depth_target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, copy.width, copy.height, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    glGenFramebuffers(1, &depth_framebuffer_);
    state_->framebuffer(depth_framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, depth_target_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    depth_target_w_ = copy.width;
    depth_target_h_ = copy.height;
  }
  StateCache& s = *state_;
  s.framebuffer(depth_framebuffer_);
  s.viewport(copy.width, copy.height);
  s.scissor(0, 0, -1, -1);
  s.depth(false, GL_ALWAYS, false);
  s.blend(false, GL_ONE, GL_ZERO);
  s.cull(0);
  s.colour_mask(true, true);
  s.program(depth_program_);
  glUniform1f(depth_max_, static_cast<float>(depth_max(image.format)));
  s.texture(0, copy.texture);
  s.sampler(0, 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<uint32_t> rgba(static_cast<size_t>(copy.width) * copy.height * 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, copy.width, copy.height, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba.data());
  for (size_t i = 0; i < rgba.size() / 4; ++i) rgba[i] = rgba[4 * i];
  api::store_depth_values(image, rgba.data());
  return true;
}

bool GlRasteriser::blit(const Image& dst, const Rect& dr, const Image& src, const Rect& sr) {
  if (!current() || !Blitter::converts(dst.format) || !Blitter::converts(src.format) || !setup::usable(dst) ||
      !setup::usable(src))
    return false;
  Copy* s = copies_->find(src);
  Copy* d = copies_->find(dst);
  // Only between copies the GPU holds: the caller copies what lives in system memory.
  if (!s || !d) return false;
  if (dr.x1 <= dr.x2 && dr.y1 <= dr.y2 && (dr.x1 == dr.x2 || dr.y1 == dr.y2)) return true;
  if (dr.x1 < 0 || dr.y1 < 0 || dr.x2 > dst.width || dr.y2 > dst.height || dr.x1 >= dr.x2 || dr.y1 >= dr.y2 ||
      sr.x1 < 0 || sr.y1 < 0 || sr.x2 > src.width || sr.y2 > src.height || sr.x1 >= sr.x2 || sr.y1 >= sr.y2)
    return false;
  send();
  if (s->stale || d->stale) {
    s = copies_->get(src);
    d = copies_->get(dst);
    if (!s || !d) {
      lose();
      return false;
    }
  }
  const GLuint from = copies_->framebuffer(s, nullptr), to = copies_->framebuffer(d, nullptr);
  if (!from || !to) return false;
  StateCache& st = *state_;
  st.scissor(0, 0, -1, -1);
  st.colour_mask(true, true);
  st.framebuffer(0);
  GLuint texture = s->texture, read = from;
  Rect rect = sr;
  // Within one surface (OpenGL ES forbids it, and overlapping rectangles would read what
  // they write): from a copy of the source rectangle.
  GLuint temp = 0, temp_fb = 0;
  const int w = sr.x2 - sr.x1, h = sr.y2 - sr.y1;
  bool ok = true;
  if (s == d) {
    const api::TextureFormat tf = api::texture_format(api_, src.format);
    if (options_.fails && options_.fails("GLCreateTexture")) {
      lose();
      return false;
    }
    glGenTextures(1, &temp);
    st.texture(0, temp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(tf.internal), w, h, 0, tf.format, tf.type, nullptr);
    glGenFramebuffers(1, &temp_fb);
    glBindFramebuffer(GL_FRAMEBUFFER, temp_fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temp_fb);
      glBlitFramebuffer(sr.x1, sr.y1, sr.x2, sr.y2, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    texture = temp;
    read = temp_fb;
    rect = {0, 0, w, h};
  }
  if (ok && src.format == dst.format && w == dr.x2 - dr.x1 && h == dr.y2 - dr.y1) {
    // One texel a pixel, no conversion: the API's own copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(rect.x1, rect.y1, rect.x2, rect.y2, dr.x1, dr.y1, dr.x2, dr.y2, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else if (ok) {
    ok = blitter_->draw(texture, src.format, rect, to, dst.format, dst.width, dst.height, dr);
    if (!ok) lose();
  }
  if (temp) {
    glDeleteFramebuffers(1, &temp_fb);
    st.deleted_texture(temp);
    glDeleteTextures(1, &temp);
  }
  return ok;
}

}  // namespace

Made make_gl(const Options& options) {
  Made m;
  auto make = [options]() -> MadeContext {
    if (options.fails && options.fails("GLCreateContext")) return {nullptr, "fault injected"};
    return make_egl_context(options.api);
  };
  MadeContext c = make();
  if (!c.context) {
    m.why_not = "no OpenGL 3.3 or ES 3.0 context (EGL: " + c.why_not + ")";
    return m;
  }
  m.renderer = renderer_string();
  if (software_renderer(m.renderer) && !options.accept_software) {
    m.why_not = "only a software renderer (" + m.renderer + ")";
    return m;
  }
  m.rasteriser = make_gl_on(options, std::move(c.context), make);
  return m;
}

std::unique_ptr<Rasteriser> make_gl_on(const Options& options, std::unique_ptr<Context> context,
                                       ContextFactory again) {
  if (!context) return nullptr;
  return std::make_unique<GlRasteriser>(options, std::move(context), std::move(again));
}

uint64_t read_back_count() { return g_read_backs.load(std::memory_order_relaxed); }

Counts counts(const Rasteriser& r) {
  const auto* gl = dynamic_cast<const GlRasteriser*>(&r);
  return gl ? gl->counts() : Counts{};
}

}  // namespace raster::gl
