// The web backend's files share these.
#pragma once

#include <string>

#include "platform/win32/internal.h"

namespace win32::web {

// A menu as the page builds it: [{text, flags, id, items: [...]}, ...]; popups' items
// included when 'nested' or for the bar's titles.
std::string menu_json(HMENU menu, bool nested);
void track_menu(HWND h, int x, int y, bool by_keyboard);
// A finished file goes to the person as a download.
void file_saved(const char* path);

}  // namespace win32::web
