// Windows paths on Linux: backslashes, any case, drive letters.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/fault.h"
#include "platform/win32/host.h"

namespace win32::host {
namespace {

bool exists(const std::string& p) {
  struct stat s;
  return lstat(p.c_str(), &s) == 0;
}

bool same_case_insensitive(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The entry of dir that matches name without regard to case; the smallest such name when
// several do, so the choice does not depend on directory order.
bool match_in(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (!same_case_insensitive(name, e->d_name)) continue;
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(d);
  return any;
}

}  // namespace

std::string map_path(const char* windows_path) {
  if (!windows_path || !*windows_path) return "";
  std::string p = windows_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':') p.erase(0, 2);
  bool absolute = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  bool matching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string dir = out.empty() ? "" : out;
    std::string name = part;
    if (matching && part != "." && part != "..") {
      std::string candidate = dir + part;
      std::string found;
      if (!exists(candidate)) {
        if (match_in(dir, part, &found)) name = found;
        else matching = false;  // the rest does not exist yet: keep it as written
      }
    }
    out += name;
    if (i + 1 < parts.size()) out += "/";
  }
  if (p.size() > 1 && p.back() == '/' && !out.empty() && out.back() != '/') out += "/";
  return out.empty() && absolute ? "/" : out;
}

FILE* open_file(const char* windows_path, const char* mode) {
  if (!windows_path || !mode) return nullptr;
  if (machine::fault::check("fopen", {0, windows_path}) != 0) return nullptr;
  std::string p = map_path(windows_path);
  if (p.empty()) return nullptr;
  return std::fopen(p.c_str(), mode);
}

size_t write_file(const void* data, size_t size, size_t count, FILE* file) {
  if (machine::fault::check("fwrite") != 0) return 0;
  return std::fwrite(data, size, count, file);
}

int close_file(FILE* file) {
  if (machine::fault::check("fclose") != 0) {
    std::fclose(file);  // the stream is gone either way; only the result is injected
    return EOF;
  }
  return std::fclose(file);
}

}  // namespace win32::host
