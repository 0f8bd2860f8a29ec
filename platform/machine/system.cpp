#include "platform/machine/system.h"

#include <cctype>

#include "platform/machine/machine.h"

namespace machine {
namespace {

std::string upper(std::string s) {
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

int int_field(const nlohmann::json& o, const char* name, int fallback) {
  auto it = o.find(name);
  return (it != o.end() && it->is_number_integer()) ? it->get<int>() : fallback;
}

const nlohmann::json* registry_key(const std::string& key) {
  const nlohmann::json& p = profile();
  auto reg = p.find("registry");
  if (reg == p.end() || !reg->is_object()) return nullptr;
  std::string want = upper(key);
  for (auto it = reg->begin(); it != reg->end(); ++it)
    if (upper(it.key()) == want && it->is_object()) return &*it;
  return nullptr;
}

}  // namespace

Desktop desktop() {
  const nlohmann::json& p = profile();
  auto d = p.find("desktop");
  if (d == p.end() || !d->is_object()) return {false, 1024, 768, 32};
  return {true, int_field(*d, "width", 1024), int_field(*d, "height", 768),
          int_field(*d, "bpp", 32)};
}

OsVersion os_version() {
  OsVersion v{4, 10, 2222, 1, "", 10000000};
  const nlohmann::json& p = profile();
  auto o = p.find("os");
  if (o == p.end() || !o->is_object()) return v;
  v.major = (uint32_t)int_field(*o, "major", (int)v.major);
  v.minor = (uint32_t)int_field(*o, "minor", (int)v.minor);
  v.build = (uint32_t)int_field(*o, "build", (int)v.build);
  v.platform = (uint32_t)int_field(*o, "platform", (int)v.platform);
  auto csd = o->find("csd");
  if (csd != o->end() && csd->is_string()) v.csd = csd->get<std::string>();
  auto f = o->find("performance_frequency");
  if (f != o->end() && f->is_number_unsigned()) v.performance_frequency = f->get<uint64_t>();
  else if (f != o->end() && f->is_number_integer() && f->get<int64_t>() >= 0)
    v.performance_frequency = (uint64_t)f->get<int64_t>();
  return v;
}

bool registry_key_exists(const std::string& key) { return registry_key(key) != nullptr; }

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
    return false;
  }
  return false;
}

int next_msgbox_answer() {
  static unsigned seen_generation = 0;
  static size_t next = 0;
  const nlohmann::json& p = profile();
  if (seen_generation != generation()) {
    seen_generation = generation();
    next = 0;
  }
  auto a = p.find("msgbox");
  if (a == p.end() || !a->is_array() || next >= a->size()) return 0;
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
