/*
 * Gives the framework UI tests scratch directories, hand-made bitmap files, readable dumps of
 * menus and lines for input scripts. TempDir and ChangeDir undo their work in their destructors; a
 * ChangeDir into a TempDir should be declared after it, so that the process leaves the directory
 * before it is removed. WriteBmp24 builds the whole file in memory and hands it to WriteBytes. The
 * menu functions read a live HMENU through the Win32 calls and return text, so a test can compare
 * a whole menu in one step.
 */
#include "tests/framework_ui/ui_helpers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ui {

TempDir::TempDir() {
  // mkdtemp writes the unique name over the six X characters, so this must be a writable array.
  char tmpl[] = "/tmp/tfuiXXXXXX";
  const char* made = mkdtemp(tmpl);
  // An empty path marks a failed creation, and the destructor then removes nothing.
  path = made ? made : "";
}

TempDir::~TempDir() {
  if (!path.empty()) {
    // With an error_code, remove_all reports file system errors there instead of throwing from a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // A directory iterator has no defined order; sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

ChangeDir::ChangeDir(const std::string& dir) {
  char buf[4096];
  if (getcwd(buf, sizeof(buf))) previous = buf;
  // If the change fails, there is nothing to go back from, and the empty previous tells the
  // destructor so.
  if (chdir(dir.c_str()) != 0) previous.clear();
}

ChangeDir::~ChangeDir() {
  if (!previous.empty() && chdir(previous.c_str()) != 0) perror("chdir");
}

static void Put(std::vector<uint8_t>& v, uint32_t value, int bytes) {
  // Low byte first, as BMP files need: 54 in 4 bytes becomes 54, 0, 0, 0.
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void WriteBmp24(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& pixel) {
  // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and get 12, 2 pixels take 6
  // and get 8.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The pixels start after a 14-byte file header and a 40-byte info header. A 3 x 1 picture makes
  // 54 + 12 = 66 bytes.
  Put(out, 54 + stride * h, 4);
  Put(out, 0, 4);
  Put(out, 54, 4);
  Put(out, 40, 4);
  Put(out, w, 4);
  Put(out, h, 4);
  Put(out, 1, 2);
  Put(out, 24, 2);
  Put(out, 0, 4);
  Put(out, stride * h, 4);
  for (int i = 0; i < 4; ++i) Put(out, 0, 4);  // resolution and colour counts
  // A positive height means that the bottom row is stored first, so pixel is called with the
  // largest y first.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      Rgb c = pixel(x, y);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    for (int i = w * 3; i < stride; ++i) out.push_back(0);
  }
  WriteBytes(path, out);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> MenuLines(HMENU menu, int indent) {
  std::vector<std::string> lines;
  const std::string pad(static_cast<size_t>(indent), ' ');
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[128] = "";
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    // Popups are tested first because they have no command id to print.
    if (HMENU sub = GetSubMenu(menu, i)) {
      lines.push_back(pad + text + " >");
      for (const std::string& line : MenuLines(sub, indent + 2)) lines.push_back(line);
    } else if (state & MF_SEPARATOR) {
      lines.push_back(pad + "-");
    } else {
      std::string line = pad + std::to_string(GetMenuItemID(menu, i)) + " " + text;
      std::string flags;
      if (state & MF_GRAYED) flags += "G";
      if (state & MF_CHECKED) flags += "C";
      if (!flags.empty()) line += " [" + flags + "]";
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> BarTitles(HMENU bar) {
  std::vector<std::string> titles;
  int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    char text[128] = "";
    GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    titles.push_back(text);
  }
  return titles;
}

std::vector<std::string> PopupLines(HMENU bar, const std::string& title) {
  int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    char text[128] = "";
    GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    // The title must match in full, with its "&". Without a match the result is one line naming
    // the title, which then shows up in the failed comparison.
    if (title == text) return MenuLines(GetSubMenu(bar, i));
  }
  return {"(no popup " + title + ")"};
}

bool HasItem(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }

bool Greyed(HMENU menu, UINT id) {
  UINT s = GetMenuState(menu, id, MF_BYCOMMAND);
  // A missing item yields -1, which has all bits set and would otherwise pass for greyed.
  return s != static_cast<UINT>(-1) && (s & MF_GRAYED);
}

bool Checked(HMENU menu, UINT id) {
  UINT s = GetMenuState(menu, id, MF_BYCOMMAND);
  return s != static_cast<UINT>(-1) && (s & MF_CHECKED);
}

// The line end is included, so calls can be joined into one script: Menu(3, 7) gives "3 menu 7".
std::string Menu(int frame, int id) { return std::to_string(frame) + " menu " + std::to_string(id) + "\n"; }

std::string Key(int frame, const char* key) { return std::to_string(frame) + " key " + key + "\n"; }

}  // namespace ui
