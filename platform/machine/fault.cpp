/*
 * Decides at each named operation whether the call goes on or fails, and optionally counts calls
 * by name. Rules come either from test code through arm() or from the profile's JSON, which
 * read_rules() turns into ProfileRule entries that load_from_profile() arms one at a time. check()
 * then walks the armed rules in the order they were added, updating their counters. Rules and
 * counts live in fixed global tables with no lock, so calls must not overlap between threads.
 */
#include "platform/machine/fault.h"

#include "platform/machine/internal.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace machine::fault {
namespace {

// One armed rule with its progress. The texts are held in the struct itself, so a Rule's strings
// may go away after arm() and matching allocates nothing. An op must fit in 47 characters to
// compare equal to a call's name.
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

// Only the first g_rule_count and g_op_count entries are live; what lies beyond them is left from
// earlier use and is overwritten when a slot is taken again.
ArmedRule g_rules[MAX_RULES];
int g_rule_count = 0;
OpCount g_counts[MAX_OPS];
int g_op_count = 0;
bool g_counting = false;
bool g_profile_read = false;

// Cuts the text to size - 1 characters, always ends it with a null, and turns a null source into
// an empty string.
void copy_text(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

void count(const char* op) {
  for (int i = 0; i < g_op_count; ++i)
    if (std::strcmp(g_counts[i].op, op) == 0) { ++g_counts[i].count; return; }
  // With the table full, a new name is dropped without a count, while names already in it go on
  // counting.
  if (g_op_count == MAX_OPS) return;
  copy_text(g_counts[g_op_count].op, sizeof g_counts[0].op, op);
  g_counts[g_op_count++].count = 1;
}

bool matches(const ArmedRule& r, const char* op, const CallInfo& info) {
  if (std::strcmp(r.op, op) != 0) return false;
  // Every bit of the filter must be present: a filter of 0x6 accepts caps 0x7 but not 0x2. A
  // filter of 0 accepts anything.
  if (r.caps && (info.caps & r.caps) != r.caps) return false;
  // A rule with a name filter never matches a call that gives no name. The search is for a
  // case-sensitive substring.
  if (r.has_name && (!info.name || !std::strstr(info.name, r.name))) return false;
  return true;
}

// A 32-bit whole number, as a JSON number or as a string in C notation ("0x8876017C");
// negative ones stand for their two's complement (times -1).
bool number32(const nlohmann::json& v, uint32_t* out) {
  int64_t n;
  if (v.is_number_unsigned()) {
    // Checked before the cast, since a value above INT64_MAX would turn negative and could then
    // pass the range test below.
    if (v.get<uint64_t>() > UINT32_MAX) return false;
    n = static_cast<int64_t>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix, so "0x10" is 16 and "010" is 8. *end is nonzero when
    // text follows the number, as in "12x".
    n = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || errno == ERANGE || *end) return false;
  } else {
    return false;
  }
  // Accepts both the signed and the unsigned 32-bit range: -1 becomes 0xFFFFFFFF, and 0x8876017C
  // keeps its bits.
  if (n < INT32_MIN || n > static_cast<int64_t>(UINT32_MAX)) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// The numbers are all unsigned so that number32() can fill any of them; load_from_profile() casts
// times and result back to signed.
struct ProfileRule {
  std::string op, name;
  bool has_name = false;
  uint32_t nth = 1, times = 1, result = 0x80004005u, caps = 0;
};

// The profile's "faults" as rules; false with the field at fault in *error.
bool read_rules(const nlohmann::json& profile, std::vector<ProfileRule>* rules, std::string* error) {
  const nlohmann::json* it = machine::section_of(profile, "faults");
  // A profile without the section is valid and yields no rules.
  if (!it) return true;
  if (!it->is_array()) return *error = "\"faults\" is not a list", false;
  for (size_t i = 0; i < it->size(); ++i) {
    const nlohmann::json& f = (*it)[i];
    const std::string entry = "\"faults\" entry " + std::to_string(i + 1);
    if (!f.is_object()) return *error = entry + " is not an object", false;
    ProfileRule r;
    auto op = f.find("op");
    if (op == f.end() || !op->is_string()) return *error = entry + " has no \"op\" text", false;
    r.op = op->get<std::string>();
    auto name = f.find("name");
    if (name != f.end()) {
      if (!name->is_string()) return *error = entry + ": \"name\" is not a string", false;
      r.name = name->get<std::string>();
      r.has_name = true;
    }
    // Pairs each optional key with the member it fills; an absent key leaves that member's
    // default. The pointers lead into r, so they must be used before r is moved into the list.
    struct Field {
      const char* key;
      uint32_t* value;
    } fields[] = {{"nth", &r.nth}, {"times", &r.times}, {"result", &r.result}, {"caps", &r.caps}};
    for (const Field& field : fields) {
      auto v = f.find(field.key);
      if (v != f.end() && !number32(*v, field.value))
        return *error = entry + ": \"" + field.key + "\" is not a 32-bit whole number", false;
    }
    rules->push_back(std::move(r));
  }
  return true;
}

}  // namespace

int32_t check(const char* op, const CallInfo& info) {
  if (!g_profile_read) {
    // Set before the load, so that a check() reached while loading does not start another load.
    g_profile_read = true;
    machine::section("faults");  // loading the profile arms its faults
  }
  if (g_rule_count == 0 && !g_counting) return 0;
  // Counted before the rules are tried, so calls that are made to fail count too.
  if (g_counting) count(op);
  for (int i = 0; i < g_rule_count; ++i) {
    ArmedRule& r = g_rules[i];
    if (!matches(r, op, info)) continue;
    ++r.seen;
    // With nth 2 and times 2, the first matching call passes, the second and third fail, and the
    // fourth passes again.
    if (r.seen < r.nth) continue;
    // A used-up rule is passed over, so a later rule for the same operation can still act. A
    // negative times never runs out.
    if (r.times >= 0 && r.failed >= r.times) continue;
    ++r.failed;
    // The first rule to fire ends the walk: rules after it do not see this call, and their seen
    // counts stay as they were.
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
  // nth counts from 1; a 0 is taken as 1.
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

// Forgets the names as well, so counts() starts a new order of first appearance.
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
    "EvictManagedTextures", "Flip", "FlipToGDISurface", "GLCompileProgram", "GLContextLost",
    "GLCreateBuffer", "GLCreateContext", "GLCreateTexture", "GLPresent", "GetAttachedSurface",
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

// A dry run of the parsing: the rules read are thrown away and nothing armed changes. error may be
// null.
bool check_profile(const nlohmann::json& profile, std::string* error) {
  std::vector<ProfileRule> rules;
  std::string why;
  if (read_rules(profile, &rules, &why)) return true;
  if (error) *error = why;
  return false;
}

void load_from_profile(const nlohmann::json& profile) {
  g_profile_read = true;
  // The profile's rules replace everything armed before, including rules from arm().
  disarm_all();
  std::vector<ProfileRule> rules;
  std::string why;
  if (!read_rules(profile, &rules, &why)) {  // machine.cpp refuses such a profile first
    std::fprintf(stderr, "tablefog: machine profile: %s; no faults armed\n", why.c_str());
    return;
  }
  for (const ProfileRule& p : rules) {
    Rule rule;
    // Borrowed from the rules vector, which outlives the loop; arm() makes its own copy.
    rule.op = p.op.c_str();
    rule.nth = p.nth;
    // A times of -1 was read as 0xFFFFFFFF and becomes -1 again here, meaning no limit.
    rule.times = static_cast<int>(p.times);
    rule.result = static_cast<int32_t>(p.result);
    rule.caps = p.caps;
    // Null means no filter, whereas an empty name in the profile is a filter that accepts every
    // call giving a name.
    rule.name = p.has_name ? p.name.c_str() : nullptr;
    if (!arm(rule))
      std::fprintf(stderr, "tablefog: more than %d faults in the machine profile; the rest ignored\n", MAX_RULES);
  }
}

}  // namespace machine::fault
