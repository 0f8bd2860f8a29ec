#include "platform/machine/fault.h"

#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fault {
namespace {

struct ArmedRule {
  char op[48];
  char name[128];
  bool has_name;
  unsigned nth;
  int times;
  int32_t result;
  uint32_t caps;
  unsigned seen;   // matching calls so far
  int failed;      // calls failed so far
};

struct OpCount {
  char op[48];
  unsigned count;
};

ArmedRule g_rules[MAX_RULES];
int g_rule_count = 0;
OpCount g_counts[MAX_OPS];
int g_op_count = 0;
bool g_counting = false;
bool g_profile_read = false;

void copy_text(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

void count(const char* op) {
  for (int i = 0; i < g_op_count; ++i)
    if (std::strcmp(g_counts[i].op, op) == 0) { ++g_counts[i].count; return; }
  if (g_op_count == MAX_OPS) return;
  copy_text(g_counts[g_op_count].op, sizeof g_counts[0].op, op);
  g_counts[g_op_count++].count = 1;
}

bool matches(const ArmedRule& r, const char* op, const CallInfo& info) {
  if (std::strcmp(r.op, op) != 0) return false;
  if (r.caps && (info.caps & r.caps) != r.caps) return false;
  if (r.has_name && (!info.name || !std::strstr(info.name, r.name))) return false;
  return true;
}

uint32_t number(const nlohmann::json& v, uint32_t fallback) {
  if (v.is_number_integer()) return static_cast<uint32_t>(v.get<int64_t>());
  if (v.is_string()) return static_cast<uint32_t>(std::strtoull(v.get<std::string>().c_str(), nullptr, 0));
  return fallback;
}

}  // namespace

int32_t check(const char* op, const CallInfo& info) {
  if (!g_profile_read) {
    g_profile_read = true;
    machine::profile();  // arms the profile's faults on first use
  }
  if (g_rule_count == 0 && !g_counting) return 0;
  if (g_counting) count(op);
  for (int i = 0; i < g_rule_count; ++i) {
    ArmedRule& r = g_rules[i];
    if (!matches(r, op, info)) continue;
    ++r.seen;
    if (r.seen < r.nth) continue;
    if (r.times >= 0 && r.failed >= r.times) continue;
    ++r.failed;
    return r.result;
  }
  return 0;
}

bool arm(const Rule& rule) {
  if (g_rule_count == MAX_RULES || !rule.op) return false;
  ArmedRule& r = g_rules[g_rule_count++];
  copy_text(r.op, sizeof r.op, rule.op);
  r.has_name = rule.name != nullptr;
  copy_text(r.name, sizeof r.name, rule.name);
  r.nth = rule.nth ? rule.nth : 1;
  r.times = rule.times;
  r.result = rule.result;
  r.caps = rule.caps;
  r.seen = 0;
  r.failed = 0;
  return true;
}

void disarm_all() { g_rule_count = 0; }

void set_counting(bool on) { g_counting = on; }

unsigned calls(const char* op) {
  for (int i = 0; i < g_op_count; ++i)
    if (std::strcmp(g_counts[i].op, op) == 0) return g_counts[i].count;
  return 0;
}

void reset_counts() { g_op_count = 0; }

std::vector<std::pair<std::string, unsigned>> counts() {
  std::vector<std::pair<std::string, unsigned>> out;
  for (int i = 0; i < g_op_count; ++i) out.emplace_back(g_counts[i].op, g_counts[i].count);
  return out;
}

const char* const OPERATIONS[] = {
    "AddAttachedSurface", "BeginScene", "Blt", "Clear", "CreateClipper", "CreateDevice",
    "CreateMenu", "CreatePopupMenu", "CreateSurface", "CreateVertexBuffer", "CreateWindowExA",
    "DeleteAttachedSurface", "DeleteFileA", "DirectDrawCreateEx", "DirectDrawEnumerateExA",
    "DrawIndexedPrimitive", "DrawIndexedPrimitiveVB", "DrawPrimitive", "DrawPrimitiveVB",
    "EndScene", "EnumDevices", "EnumDisplayModes", "EnumTextureFormats", "EnumZBufferFormats",
    "EvictManagedTextures", "Flip", "FlipToGDISurface", "GetAttachedSurface",
    "GetAvailableVidMem", "GetBltStatus", "GetCaps", "GetClipper", "GetDirect3D",
    "GetDisplayMode", "GetHWnd", "GetObjectA", "GetPixelFormat", "GetRenderState",
    "GetRenderTarget", "GetSurfaceDesc", "GetTexture", "GetTextureStageState", "GetTransform",
    "GetVertexBufferDesc", "GetViewport", "IsLost", "Load", "LoadImageA", "Lock", "MessageBoxA",
    "QueryInterface", "Restore", "RestoreAllSurfaces", "RestoreDisplayMode", "SetClipper",
    "SetCooperativeLevel", "SetDisplayMode", "SetHWnd", "SetRenderState", "SetTexture",
    "SetTextureStageState", "SetTransform", "SetViewport", "TestCooperativeLevel", "TextAlloc",
    "Unlock", "WaitForVerticalBlank", "fclose", "fopen", "fwrite", "rename",
};
const int OPERATION_COUNT = sizeof OPERATIONS / sizeof OPERATIONS[0];

void load_from_profile(const nlohmann::json& profile) {
  g_profile_read = true;
  disarm_all();
  auto it = profile.find("faults");
  if (it == profile.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("op") || !f["op"].is_string()) {
      std::fprintf(stderr, "tablefog: a fault in the machine profile has no \"op\"; ignored\n");
      continue;
    }
    std::string op = f["op"].get<std::string>();
    std::string name = f.value("name", std::string());
    Rule rule;
    rule.op = op.c_str();
    rule.nth = number(f.value("nth", nlohmann::json(1)), 1);
    rule.times = f.contains("times") ? static_cast<int>(number(f["times"], 1)) : 1;
    rule.result = static_cast<int32_t>(number(f.value("result", nlohmann::json("0x80004005")), 0x80004005u));
    rule.caps = number(f.value("caps", nlohmann::json(0)), 0);
    rule.name = f.contains("name") ? name.c_str() : nullptr;
    if (!arm(rule))
      std::fprintf(stderr, "tablefog: more than %d faults in the machine profile; the rest ignored\n", MAX_RULES);
  }
}

}  // namespace fault
