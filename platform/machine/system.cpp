/*
 * Checks the system sections when a profile is loaded and answers queries about them afterwards.
 * check_system_profile() runs inside the load and refuses wrong types and ranges, so the casts in
 * the readers further down rest on its limits. Each query looks its section up again, which may
 * itself trigger the first load, and falls back to a default or "absent" when a field is missing.
 * Only the message-box answers keep state here: a position in the list, tied to the profile's
 * generation.
 */
#include "platform/machine/system.h"

#include <cctype>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/machine/internal.h"
#include "platform/machine/machine.h"

namespace machine {
namespace {

// toupper() is undefined for negative values, which a plain char above 127 may be, hence the cast
// to unsigned char.
std::string upper(std::string s) {
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// A field that is absent or not an integer gives the fallback; 4.0 counts as not an integer.
int64_t int_field(const nlohmann::json& o, const char* name, int64_t fallback) {
  auto it = o.find(name);
  return (it != o.end() && it->is_number_integer()) ? it->get<int64_t>() : fallback;
}

// Whether o's field, when present, is a whole number from lo to hi; else *error names it.
bool whole(const nlohmann::json& o, const char* section, const char* name, int64_t lo, int64_t hi,
           std::string* error) {
  auto it = o.find(name);
  if (it == o.end()) return true;
  bool ok = false;
  // Asked first, because is_number_integer() is true for unsigned values too, and a value above
  // INT64_MAX would turn negative when read as int64_t. The lower bound is skipped for lo <= 0: no
  // unsigned value is below it, and a negative lo would become huge in the cast. hi must not be
  // negative.
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    ok = v <= static_cast<uint64_t>(hi) && (lo <= 0 || v >= static_cast<uint64_t>(lo));
  } else if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    ok = v >= lo && v <= hi;
  }
  if (ok) return true;
  *error = std::string("\"") + section + "\": \"" + name + "\" is not a whole number from " +
           std::to_string(lo) + " to " + std::to_string(hi);
  return false;
}

bool check_desktop(const nlohmann::json& p, std::string* error) {
  const nlohmann::json* d = section_of(p, "desktop");
  if (!d) return true;
  // The comma sets the message and then returns false; the checks below use the same form.
  if (!d->is_object()) return *error = "\"desktop\" is not an object", false;
  return whole(*d, "desktop", "width", 1, MAX_SCREEN_SIDE, error) &&
         whole(*d, "desktop", "height", 1, MAX_SCREEN_SIDE, error) &&
         whole(*d, "desktop", "bpp", 1, 32, error);
}

bool check_os(const nlohmann::json& p, std::string* error) {
  const nlohmann::json* o = section_of(p, "os");
  if (!o) return true;
  if (!o->is_object()) return *error = "\"os\" is not an object", false;
  // The UINT32_MAX limit lets os_version() narrow these four to uint32_t without loss.
  for (const char* name : {"major", "minor", "build", "platform"})
    if (!whole(*o, "os", name, 0, UINT32_MAX, error)) return false;
  if (!whole(*o, "os", "performance_frequency", 0, INT64_MAX, error)) return false;
  auto csd = o->find("csd");
  if (csd != o->end() && !csd->is_string()) return *error = "\"os\": \"csd\" is not a string", false;
  return true;
}

bool check_registry(const nlohmann::json& p, std::string* error) {
  const nlohmann::json* reg = section_of(p, "registry");
  if (!reg) return true;
  if (!reg->is_object()) return *error = "\"registry\" is not an object", false;
  for (auto key = reg->begin(); key != reg->end(); ++key) {
    const std::string where = "\"registry\" key \"" + key.key() + "\"";
    if (!key->is_object()) return *error = where + " is not an object", false;
    for (auto v = key->begin(); v != key->end(); ++v) {
      // Accepts -2147483648 to 4294967295, so a DWORD may be written signed or unsigned: -1 and
      // 4294967295 both read back as 0xFFFFFFFF.
      bool dword = v->is_number_unsigned() ? v->get<uint64_t>() <= UINT32_MAX
                   : v->is_number_integer() && v->get<int64_t>() >= INT32_MIN &&
                         v->get<int64_t>() <= UINT32_MAX;
      if (!dword && !v->is_string())
        return *error = where + ": \"" + v.key() + "\" is neither a 32-bit number nor a string", false;
    }
  }
  return true;
}

bool check_msgbox(const nlohmann::json& p, std::string* error) {
  const nlohmann::json* a = section_of(p, "msgbox");
  if (!a) return true;
  if (!a->is_array()) return *error = "\"msgbox\" is not a list", false;
  for (size_t i = 0; i < a->size(); ++i) {
    const nlohmann::json& v = (*a)[i];
    if (v.is_number_integer()) continue;
    if (v.is_string()) {
      // The same four words, in any case, that next_msgbox_answer() understands; a word added to
      // one must be added to the other.
      std::string s = upper(v.get<std::string>());
      if (s == "OK" || s == "IDOK" || s == "CANCEL" || s == "IDCANCEL") continue;
    }
    *error = "\"msgbox\" answer " + std::to_string(i + 1) + " is not \"ok\", \"cancel\" or a number";
    return false;
  }
  return true;
}

// Finds the key by comparing upper-cased names one by one. Where two keys differ only in case, the
// first in iteration order that is an object wins. The pointer lasts until the profile is replaced
// or reset.
const nlohmann::json* registry_key(const std::string& key) {
  const nlohmann::json* reg = section("registry");
  if (!reg || !reg->is_object()) return nullptr;
  std::string want = upper(key);
  for (auto it = reg->begin(); it != reg->end(); ++it)
    if (upper(it.key()) == want && it->is_object()) return &*it;
  return nullptr;
}

}  // namespace

bool check_system_profile(const nlohmann::json& profile, std::string* error) {
  // The checks write their message without testing for null, so they get a local string; the first
  // failure ends the chain and is the one reported.
  std::string why;
  if (check_desktop(profile, &why) && check_os(profile, &why) && check_registry(profile, &why) &&
      check_msgbox(profile, &why))
    return true;
  if (error) *error = why;
  return false;
}

Desktop desktop() {
  const nlohmann::json* d = section("desktop");
  // Without the section, given is false. An empty "desktop": {} still gives true, with the same
  // default numbers.
  if (!d || !d->is_object()) return {false, 1024, 768, 32};
  return {true, (int)int_field(*d, "width", 1024), (int)int_field(*d, "height", 768),
          (int)int_field(*d, "bpp", 32)};
}

OsVersion os_version() {
  OsVersion v{4, 10, 2222, 1, "", 10000000};
  const nlohmann::json* o = section("os");
  if (!o || !o->is_object()) return v;
  v.major = (uint32_t)int_field(*o, "major", v.major);
  v.minor = (uint32_t)int_field(*o, "minor", v.minor);
  v.build = (uint32_t)int_field(*o, "build", v.build);
  v.platform = (uint32_t)int_field(*o, "platform", v.platform);
  auto csd = o->find("csd");
  if (csd != o->end() && csd->is_string()) v.csd = csd->get<std::string>();
  auto f = o->find("performance_frequency");
  // Read apart from int_field() because the field is 64-bit unsigned. A 0 is kept as a setting
  // rather than replaced by the default.
  if (f != o->end() && f->is_number_unsigned()) v.performance_frequency = f->get<uint64_t>();
  else if (f != o->end() && f->is_number_integer() && f->get<int64_t>() >= 0)
    v.performance_frequency = (uint64_t)f->get<int64_t>();
  return v;
}

bool registry_key_exists(const std::string& key) { return registry_key(key) != nullptr; }

// *out is written only when the result is true.
bool registry_value(const std::string& key, const std::string& name, RegistryValue* out) {
  const nlohmann::json* k = registry_key(key);
  if (!k) return false;
  std::string want = upper(name);
  for (auto it = k->begin(); it != k->end(); ++it) {
    if (upper(it.key()) != want) continue;
    if (it->is_number_integer()) {
      *out = {true, (uint32_t)it->get<int64_t>(), ""};
      return true;
    }
    if (it->is_string()) {
      *out = {false, 0, it->get<std::string>()};
      return true;
    }
    // The first name that matches decides, even when its value is of neither type.
    return false;
  }
  return false;
}

int next_msgbox_answer() {
  static unsigned seen_generation = 0;
  static size_t next = 0;
  // Must come before the generation test, since this call may load the profile and raise the
  // generation. Tested first, generation 1 would be remembered, the load would make it 2, and the
  // second call would restart the list and repeat the first answer.
  const nlohmann::json* a = section("msgbox");
  if (seen_generation != generation()) {
    seen_generation = generation();
    next = 0;
  }
  // An empty or used-up list gives 0, and next stays at the end until the generation changes.
  if (!a || !a->is_array() || next >= a->size()) return 0;
  const nlohmann::json& v = (*a)[next++];
  if (v.is_string()) {
    std::string s = upper(v.get<std::string>());
    if (s == "OK" || s == "IDOK") return 1;
    if (s == "CANCEL" || s == "IDCANCEL") return 2;
  }
  if (v.is_number_integer()) return v.get<int>();
  return 0;
}

}  // namespace machine
