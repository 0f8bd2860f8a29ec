// The web backend's files share these.
#pragma once

#include <string>

#include "platform/win32/internal.h"

namespace win32::web {

// A menu's items as the page draws them: [{text, grey, check, sub, sep}, ...].
std::string menu_json(HMENU menu);
void track_menu(HWND h, int x, int y, bool by_keyboard);
// A finished file goes to the person as a download.
void file_saved(const char* path);

}  // namespace win32::web
