/*
 * Keeps one counter for each kind of object, raised by add and lowered by remove, which the other
 * functions read.
 */
#include "platform/ddraw/live.h"

#include <cstdio>
#include <string>

namespace ddraw::live {
namespace {

int g_counts[KIND_COUNT];

// Indexed by Kind, so the order must follow the enum.
const char* const kNames[KIND_COUNT] = {
    "DirectDraw", "Direct3D", "device", "surface(primary)", "surface(back buffer)", "surface(off-screen)",
    "surface(z-buffer)", "surface(texture)", "clipper", "vertex buffer"};

}  // namespace

int count(Kind kind) { return kind >= 0 && kind < KIND_COUNT ? g_counts[kind] : 0; }

int total() {
  int n = 0;
  for (int c : g_counts) n += c;
  return n;
}

const char* describe() {
  // The returned pointer refers to this one string, so its text lasts until the next call.
  static std::string text;
  text.clear();
  for (int k = 0; k < KIND_COUNT; ++k) {
    if (!g_counts[k]) continue;
    if (!text.empty()) text += ", ";
    text += kNames[k];
    text += ' ';
    text += std::to_string(g_counts[k]);
  }
  return text.c_str();
}

void add(Kind kind) { ++g_counts[kind]; }
void remove(Kind kind) { --g_counts[kind]; }

}  // namespace ddraw::live
