// Fixtures shared by the window, menu, texture and capture tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/framework/testapp.h"

namespace ui {

// A fresh directory under /tmp (no hyphens or spaces, so it survives the command line's
// word splitting), removed with its contents at the end of the scope.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  // File names in the directory, sorted.
  std::vector<std::string> list() const;
};

// Runs in dir and goes back on scope exit.
struct ChangeDir {
  std::string previous;
  explicit ChangeDir(const std::string& dir);
  ~ChangeDir();
};

struct Rgb {
  uint8_t r, g, b;
};

// A 24-bit bottom-up BMP of w x h whose pixel (x, y) (y = 0 at the top) is pixel(x, y).
void WriteBmp24(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& pixel);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// The menu as lines: "id text" for an item ("G" and "C" flags for greyed and checked
// appended as " [G]", " [C]", " [GC]"), "-" for a separator, "text >" for a popup, whose items
// follow indented by two spaces.
std::vector<std::string> MenuLines(HMENU menu, int indent = 0);
// The items of the bar's popup whose title is title ("&Buffering"), not indented.
std::vector<std::string> PopupLines(HMENU bar, const std::string& title);
// Titles of the bar's popups in order.
std::vector<std::string> BarTitles(HMENU bar);
// Item flags by command in menu (and its popups): greyed, checked; false when absent.
bool Greyed(HMENU menu, UINT id);
bool Checked(HMENU menu, UINT id);
bool HasItem(HMENU menu, UINT id);

// Input-script line helpers.
std::string Menu(int frame, int id);
std::string Key(int frame, const char* key);

}  // namespace ui
