/*
 * Holds one parsed profile document in globals and hands out its top-level sections. A reader goes
 * through section(), which loads the file named by the environment on first use; both load
 * functions end in parse(), which checks a text before storing it, so a refused one leaves the
 * earlier profile and generation in place. A stored profile arms its faults at once, while other
 * readers notice it by the generation.
 */
#include "platform/machine/machine.h"

#include "platform/machine/fault.h"
#include "platform/machine/internal.h"
#include "platform/machine/system.h"
#include "platform/machine/text_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace machine {
namespace {

nlohmann::json g_profile = nlohmann::json::object();
bool g_loaded = false;
// Starts at 1, so a reader whose remembered generation starts at 0 sees a change on its first
// call.
unsigned g_generation = 1;

bool parse(const std::string& text, std::string* error) {
  // The false turns exceptions off: bad syntax comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "machine profile is not a JSON object";
    return false;
  }
  // These sections are checked before any is used, so a field of the wrong type refuses the
  // whole profile here instead of failing where it is read. The hardware sections are read
  // later, and a malformed one gives the default hardware (hardware.h).
  std::string why;
  if (!check_system_profile(j, &why) || !machine::fault::check_profile(j, &why)) {
    if (error) *error = "machine profile: " + why;
    return false;
  }
  // Pointers that section() handed out earlier point into the old document and end here.
  g_profile = std::move(j);
  g_loaded = true;
  ++g_generation;
  machine::fault::load_from_profile(g_profile);
  return true;
}

const nlohmann::json& profile() {
  if (!g_loaded) {
    // Set before the load, so a file that fails is tried and reported once, not at every read.
    g_loaded = true;
    const char* path = std::getenv("TABLEFOG_MACHINE");
    if (path && *path) {
      std::string error;
      if (!load_profile_file(path, &error))
        std::fprintf(stderr, "tablefog: %s; using the default machine\n", error.c_str());
    }
  }
  return g_profile;
}

}  // namespace

const nlohmann::json* section(const char* name) { return section_of(profile(), name); }

const nlohmann::json* section_of(const nlohmann::json& document, const char* name) {
  auto it = document.find(name);
  return it == document.end() ? nullptr : &*it;
}

bool load_profile_text(const std::string& text, std::string* error) {
  return parse(text, error);
}

bool load_profile_file(const std::string& path, std::string* error) {
  std::string text;
  switch (read_text_file(path, &text)) {
    case ReadResult::OK: break;
    case ReadResult::CANNOT_READ:
      if (error) *error = "cannot read machine profile " + path;
      return false;
    case ReadResult::TOO_LARGE:
      if (error) *error = "machine profile " + path + " is larger than " + MAX_TEXT_FILE_TEXT;
      return false;
  }
  if (!parse(text, error)) {
    if (error) *error += " (" + path + ")";
    return false;
  }
  return true;
}

void reset() {
  g_profile = nlohmann::json::object();
  g_loaded = false;
  ++g_generation;
  machine::fault::disarm_all();
}

unsigned generation() { return g_generation; }

}  // namespace machine
