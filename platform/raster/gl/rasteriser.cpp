// The GL rasteriser: draws are set up on the processor only as far as OpenGL needs (the
// triangles of a primitive as an indexed list, vertices copied once for the strips that share
// them), recorded in a batch, and sent when the batch is submitted: one upload into each ring
// buffer, then each run of draws with one state as one glDrawElements, every state set only
// when it changed.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/gl/gl_rasteriser.h"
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

// A batch is sent when it holds this many bytes of vertices.
constexpr size_t kBatchBytes = size_t{4} << 20;

// An unknown factor falls back to GL_ONE for the source and GL_ZERO for the destination, which
// together replace the destination as if blending were off; `src` matters only there.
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

// Relies on the CMP_ values running in the same order as OpenGL's eight comparisons, from never to
// always: CMP_NEVER + 3 gives GL_NEVER + 3, which is GL_LEQUAL. A value out of the range passes
// everything.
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

// Looks for a part of the string, since drivers add versions and device names around it. The
// search minds case, hence the two spellings of one name.
bool software_renderer(const std::string& r) {
  for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "swiftshader", "Software Rasterizer"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

std::string renderer_string() {
  // glGetString gives null when no context is current, and a std::string must not be built from
  // null.
  const GLubyte* r = glGetString(GL_RENDERER);
  return r ? reinterpret_cast<const char*>(r) : "";
}

// Unpacks 0xAARRGGBB into red, green, blue, alpha from 0 to 1: 0x80FF0000 becomes 1, 0, 0 and
// about 0.502.
void colour_of(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = (argb >> 24) / 255.0f;
}

}  // namespace

std::atomic<uint64_t> g_read_backs{0};
// The rasteriser whose idea of the GL state holds on this thread; per thread because a context is
// current per thread. It is only compared as an address, never followed.
thread_local const void* g_state_owner = nullptr;

// Takes over a context and makes every GL object anew. The context has to be current before the
// first GL call, and `state_` has to exist before the copies and the blitter, which are given it.
// `lost_` is cleared first because a failure further down sets it again through lose().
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
  // The vertex array stays bound from here on: the enabled attributes, their pointers and the
  // element buffer binding are all recorded in it, so it comes before the rings and the attribute
  // calls.
  glBindVertexArray(vao_);
  g_state_owner = this;
  // The vertex ring gets 8 MiB and the index ring 4 MiB. By now the copies, programs and blitter
  // all exist, so stop() can clean up after a failure here.
  if ((options_.fails && options_.fails("GLCreateBuffer")) || !vertex_ring_.create(GL_ARRAY_BUFFER, kBatchBytes * 2) ||
      !index_ring_.create(GL_ELEMENT_ARRAY_BUFFER, kBatchBytes)) {
    lose();
    return;
  }
  for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
}

// Lets go of everything tied to the context; a second call returns at once, as `context_` is null
// by then. restore() also uses it to clear the ground for a new context.
void GlRasteriser::stop() {
  if (!context_) return;
  if (g_state_owner == this) g_state_owner = nullptr;
  // Recorded commands hold raw pointers to programs and names of textures, so they go before what
  // they refer to.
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
    // The context cannot be made current, so its names are dropped without GL calls: a delete now
    // would reach no context, or another one where the same numbers may name other objects.
    copies_->abandon();
    programs_->abandon();
    blitter_->abandon();
    vertex_ring_.abandon();
    index_ring_.abandon();
  }
  samplers_.clear();
  vao_ = depth_program_ = depth_framebuffer_ = depth_target_ = 0;
  depth_target_w_ = depth_target_h_ = 0;
  // On the path that deleted, programs and blitter are already gone and these resets do nothing
  // for them. The state cache goes after the objects built with it, and the context last.
  copies_.reset();
  programs_.reset();
  blitter_.reset();
  state_.reset();
  context_.reset();
}

// Gives true at once when nothing is wrong. After a failed attempt without a new context
// `context_` stays null, so a later call tries again. start() can itself fail, hence the last look
// at `lost_`.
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
  // The context may offer no reset query; then `reset` is null and only an injected fault is
  // noticed here.
  if (api::ResetStatus reset = context_->reset_status(); reset && reset() != GL_NO_ERROR) lose();
}

// Makes each combination of addressing and filters once and keeps it until stop(). The key holds
// one byte for each: u 1, v 3, magnify 2 and minify 2 give 0x02020301.
GLuint GlRasteriser::sampler(const Stage& s) {
  const uint32_t key = (s.addressu & 0xFF) | (s.addressv & 0xFF) << 8 | (s.magfilter & 0xFF) << 16 |
                       (s.minfilter & 0xFF) << 24;
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint id = 0;
  glGenSamplers(1, &id);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, address_mode(s.addressu));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, address_mode(s.addressv));
  // Any filter other than linear is drawn as nearest, and the minifying filters never use mipmaps.
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, s.magfilter == TFILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, s.minfilter == TFILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
  samplers_.emplace(key, id);
  return id;
}

// Records one draw: refuses what would show nothing, sends the batch first if it would grow too
// large, finds or opens a command, puts the vertices in the batch unless they are there already,
// then appends the triangles' indices to the last command. The drawing itself waits for send().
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
  // The lowest and highest vertex named, both included. A strip of 3 triangles reads 5 entries of
  // the stream, a list of 3 reads 9.
  uint32_t lo = 0, hi = 0;
  if (call.indices) {
    lo = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < used; ++i) {
      const uint32_t n = call.indices[i];
      // An index past the array must not widen the range to be copied; its triangle is dropped
      // further down. If no index is valid, `lo` keeps its starting value and the draw ends.
      if (n >= call.vertex_count) continue;
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    if (lo == 0xFFFFFFFFu) return;
  } else {
    hi = std::min(used, call.vertex_count);
    // Without vertices `hi` would wrap round when made inclusive below.
    if (hi == 0) return;
    --hi;
  }

  // The most this draw may add, by the same rule as the copying below, so the two must change
  // together. With 1000 vertices and a span of 200, 4 * 200 + 256 = 1056 covers them and all 1000
  // are taken; with a span of 100 the limit is 656 and only the 100 are. A draw larger than a
  // whole batch is still recorded, into an empty one.
  const uint32_t wanted = call.vertex_count <= 4 * (hi - lo + 1) + 256 ? call.vertex_count : hi - lo + 1;
  if ((vertices_.size() + wanted) * sizeof(Vertex) > kBatchBytes && !commands_.empty()) send();

  // Resolve the state: textures, target and depth copies, framebuffer, program.
  bool new_state = states_.empty() || !(states_.back() == st);
  // The last command can be extended only if state, target, depth and the copies' generation are
  // those it was resolved with. After a send() there is no command left, so everything is resolved
  // again.
  bool resolve = new_state || copies_->generation() != resolved_generation_ || !(call.target == resolved_target_) ||
                 !(call.depth == resolved_depth_) || commands_.empty();
  if (resolve) {
    bool has_texture[MAX_STAGES] = {};
    GLuint textures[MAX_STAGES] = {};
    for (int i = 0; i < MAX_STAGES; ++i) {
      const Image& t = st.stages[i].texture;
      // A texture failing any of these tests is treated as not bound: its name stays 0 and the
      // program key is made without it.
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
    // A depth image that covers the target is attached even when this draw does not test depth, so
    // draws that switch the test on and off ask for the same framebuffer.
    const bool depth_fits = setup::usable(call.depth) && is_depth_format(call.depth.format) &&
                            call.depth.width >= call.target.width && call.depth.height >= call.target.height;
    for (const Image* img : {&call.target, &call.depth}) {
      if (img == &call.depth && !(tested || depth_fits)) continue;
      // As with the textures: draws already recorded must reach the old contents before an upload
      // replaces them.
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
    // `states_` is looked at again because a send() above, finding no commands, empties it
    // completely; `new_state` was worked out before that.
    if (new_state || states_.empty()) states_.push_back(st);
    Command c{};
    // An index rather than a pointer, since the vector moves its elements as it grows. The program
    // may be a pointer: the cache owns each one separately, so growth of its map does not move it.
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
    // Read only now, because fetching the copies above may have changed it.
    resolved_generation_ = copies_->generation();
    resolved_target_ = call.target;
    resolved_depth_ = call.depth;
  } else if (commands_.back().scissor.x0 != box.x0 || commands_.back().scissor.y0 != box.y0 ||
             commands_.back().scissor.x1 != box.x1 || commands_.back().scissor.y1 != box.y1 ||
             commands_.back().first + commands_.back().count != indices_.size()) {
    // Same state, but another scissor box or indices that do not follow on, so a new command is
    // split off. Otherwise the draw simply joins: a command with first 0 and count 60 becomes
    // count 72 after 12 more indices.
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
  // The address alone proves nothing, as the caller may have rewritten the array. A matching
  // non-zero version settles it; otherwise the bytes in use are compared, which the range check
  // before it keeps inside the staged part.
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
    // Checked once for the whole staged part, so that the triangle loop tests corners one by one
    // only when a bad vertex is somewhere in it.
    staged_finite_ = true;
    for (uint32_t i = first; i < first + count && staged_finite_; ++i) staged_finite_ = setup::finite(call.vertices[i]);
  }
  // Turns the caller's vertex numbers into the batch's. It may wrap below zero and still come out
  // right: staged at 0 with first vertex 100, base is 4294967196, and adding 100 gives 0.
  const uint32_t base = static_cast<uint32_t>(staged_at_) - staged_first_;

  // The triangles as a list; a corner that names no vertex or is not a finite number drops
  // its triangle. Without provoking-vertex control the first corner goes last.
  const bool rotate = st.shademode == SHADE_FLAT && api::flat_from_last(api_);
  const size_t before = indices_.size();
  // Room for every triangle, cut back after the loop: 10 triangles with 2 dropped grow the list by
  // 30 and leave 24. `out` is taken after the resize, which may move the storage.
  indices_.resize(before + 3 * size_t{triangles});
  uint32_t* out = indices_.data() + before;
  for (uint32_t i = 0; i < triangles; ++i) {
    uint32_t slot[3];
    if (!setup::corners(call.primitive, i, call.indices, 0, call.vertex_count, call.vertex_count, slot)) continue;
    if (!staged_finite_ && (!setup::finite(call.vertices[slot[0]]) || !setup::finite(call.vertices[slot[1]]) ||
                            !setup::finite(call.vertices[slot[2]])))
      continue;
    if (rotate) {
      // Turning the corners round by one keeps the winding, so culling is not affected.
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

// Replays one command; send() has already uploaded the batch and set the attribute pointers.
// Uniforms belong to their program, so they are compared with what that program last received, not
// with the previous draw.
void GlRasteriser::run(const Command& c) {
  const State& st = states_[c.state];
  StateCache& s = *state_;
  s.framebuffer(c.framebuffer);
  s.viewport(c.width, c.height);
  s.scissor(c.scissor.x0, c.scissor.y0, c.scissor.x1 - c.scissor.x0, c.scissor.y1 - c.scissor.y0);
  // glUniform calls act on the program in use, so this comes before all of them.
  s.program(c.program->id);
  Program& p = *c.program;
  Uniforms& u = p.values;
  // Two divided by the size, as clip space is two units across: 640 pixels give 0.003125 for each.
  const float scale[2] = {2.0f / c.width, 2.0f / c.height};
  if (p.fresh || scale[0] != u.scale[0] || scale[1] != u.scale[1]) {
    glUniform2fv(p.scale, 1, scale);
    u.scale[0] = scale[0];
    u.scale[1] = scale[1];
  }
  // A program without this uniform has location -1, which OpenGL ignores, so the calls need no
  // test of their own.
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
  // Stays in steps from 0 to 255, unlike the colours. The starting value of -1 can therefore never
  // match.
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
    // The sampler object overrides the texture's own parameters, so one texture can be drawn with
    // different addressing and filters within a batch.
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
  // With clipping off, depths beyond the near and far planes are clamped instead of the triangles
  // being cut there.
  s.depth_clamp(!st.clip);
  // `first` counts indices while OpenGL wants a byte offset into the element buffer: 300 becomes
  // 1200.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.count), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(c.first * sizeof(uint32_t)));
  ++draws_;
}

// Uploads and draws what was recorded, in order, then empties the batch. With no commands, or once
// the context is lost, it discards everything, the last state included.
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
    // The ring's byte offset goes into the attribute pointers, so the indices can go on counting
    // from the batch's first vertex. The pointers take the array buffer bound at the time, so they
    // are set after the upload.
    const auto at = [v](size_t offset) { return reinterpret_cast<const void*>(v + offset); };
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, sx)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), at(offsetof(Vertex, diffuse)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), at(offsetof(Vertex, specular)));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, tu)));
    for (Command& c : commands_) {
      // Commands whose triangles were all dropped stay in the list with a count of 0.
      if (c.count == 0) continue;
      // From a place in the batch to a place in the ring: an offset of 4096 bytes adds 1024
      // indices.
      c.first += i / sizeof(uint32_t);
      run(c);
    }
  }
  vertices_.clear();
  indices_.clear();
  commands_.clear();
  // The last state stays, so that the next draw of the same state shares it.
  if (states_.size() > 1) {
    // Copied out first, since clearing the vector destroys it.
    State last = states_.back();
    states_.clear();
    states_.push_back(last);
  }
  // The staged vertices went with the batch, so the next draw has to copy its own even from the
  // same array.
  staged_from_ = nullptr;
}


// False when the rasteriser is not this kind, as well as when the blit itself fails.
bool blit_to_framebuffer(Rasteriser& r, const Image& src, const Rect& src_rect, unsigned framebuffer, int width,
                         int height, const Rect& dst_rect) {
  auto* gl = dynamic_cast<GlRasteriser*>(&r);
  return gl && gl->present_blit(src, src_rect, framebuffer, width, height, dst_rect);
}

// For code that changes GL state on its own: afterwards no rasteriser counts as the owner on the
// calling thread. Other threads keep theirs.
void state_touched() { g_state_owner = nullptr; }

Made make_gl(const Options& options) {
  Made m;
  // Holds its own copy of the options because it outlives this call: it is handed on as the way to
  // make another context after a loss.
  auto make = [options]() -> MadeContext {
    if (options.fails && options.fails("GLCreateContext")) return {nullptr, "fault injected"};
    return make_egl_context(options.api);
  };
  MadeContext c = make();
  if (!c.context) {
    m.why_not = "no OpenGL 3.3 or ES 3.0 context (EGL: " + c.why_not + ")";
    return m;
  }
  // Filled in before the check, so the caller learns the renderer's name even when it is refused.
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

// Relaxed is enough for a plain count that orders no other memory.
uint64_t read_back_count() { return g_read_backs.load(std::memory_order_relaxed); }

// A rasteriser of another kind gives counts at their defaults.
Counts counts(const Rasteriser& r) {
  const auto* gl = dynamic_cast<const GlRasteriser*>(&r);
  return gl ? gl->counts() : Counts{};
}

}  // namespace raster::gl
