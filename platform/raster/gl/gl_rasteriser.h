// The GL rasteriser's class, shared by its sources: rasteriser.cpp draws and submits,
// transfer.cpp clears, reads back and blits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/blit.h"
#include "platform/raster/gl/context.h"
#include "platform/raster/gl/copies.h"
#include "platform/raster/gl/gl.h"
#include "platform/raster/gl/program.h"
#include "platform/raster/gl/ring.h"
#include "platform/raster/gl/state.h"
#include "platform/raster/setup.h"

namespace raster::gl {

// Colour and depth read-backs of every GL rasteriser (read_back_count).
extern std::atomic<uint64_t> g_read_backs;

// The last one to set GL state on the current context: a rasteriser, or nullptr after a
// window's present.
extern thread_local const void* g_state_owner;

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
  bool current(bool check = true) {
    if (!context_ || lost_ || !context_->make_current(check)) return false;
    // Another rasteriser or a window's present may share this context: what they bound is
    // not what our cache says.
    if (g_state_owner != this) {
      g_state_owner = this;
      state_->invalidate();
      glBindVertexArray(vao_);
    }
    return true;
  }

 public:
  bool present_blit(const Image& src, const Rect& sr, GLuint framebuffer, int width, int height, const Rect& dr);

 private:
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

}  // namespace raster::gl
