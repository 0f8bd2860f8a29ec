// A benchmark's command-line values: frame sizes "WxH,WxH,..." and counts.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct Size {
  int width, height;
};

// Sides from 1 to max_width and max_height; on a malformed list, `out` is left as it was and
// `error` names the list and the limits.
inline bool parse_sizes(const std::string& text, int max_width, int max_height, std::vector<Size>* out,
                        std::string* error) {
  std::vector<Size> sizes;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t x = item.find('x');
    char *end_w = nullptr, *end_h = nullptr;
    const long w = x == std::string::npos ? 0 : std::strtol(item.c_str(), &end_w, 10);
    const long h = x == std::string::npos ? 0 : std::strtol(item.c_str() + x + 1, &end_h, 10);
    if (x == std::string::npos || x == 0 || end_w != item.c_str() + x || x + 1 == item.size() || *end_h ||
        item[x + 1] == '-' || item[x + 1] == '+' || item[0] == '-' || item[0] == '+' || w < 1 || h < 1 ||
        w > max_width || h > max_height) {
      *error = "--sizes takes WxH,... with sides from 1 to " + std::to_string(max_width) + " x " +
               std::to_string(max_height) + ", not \"" + text + "\"";
      return false;
    }
    sizes.push_back({static_cast<int>(w), static_cast<int>(h)});
    at = comma + 1;
  }
  *out = std::move(sizes);
  return true;
}

// A whole number from 1 to a million, all of `text`.
inline bool positive(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace bench
