// Menus (a bar or popups of string, separator and popup items) and accelerator tables.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/machine/fault.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace {

// What GetMenuState reports of an item. MF_RIGHTJUSTIFY, which AppendMenuA keeps, is left out.
constexpr UINT STATE_FLAGS = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP |
                             MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE;

// Indexing st().menus with the new handle creates the entry, so the handle must be made first.
HMENU new_menu(bool popup) {
  HMENU h = (HMENU)new_handle(K_MENU);
  st().menus[(uintptr_t)h].popup = popup;
  return h;
}

// An item by position or by command (depth first through popups; a popup item also answers
// to its submenu's handle, so RemoveMenu can take the handle as the command).
struct Found {
  Menu* owner;
  size_t index;
};

// By position only h's own items count; by command the first match wins, so an earlier duplicate
// id hides a later one. out is written only on success, and out->owner may be a nested popup, not
// h. Its index holds until that menu's items change. The depth limit ends the walk if popups
// contain each other.
bool find_item(HMENU h, UINT which, UINT flags, Found* out, int depth = 0) {
  Menu* m = menu(h);
  if (!m || depth > 16) return false;
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return false;
    *out = {m, which};
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (it.flags & MF_POPUP) {
      // The popup's own handle is tried before its contents, so it wins over an equal id inside
      // it.
      if ((UINT)(uintptr_t)it.popup == which) {
        *out = {m, i};
        return true;
      }
      if (find_item(it.popup, which, flags, out, depth + 1)) return true;
    } else if (!(it.flags & MF_SEPARATOR) && (UINT)it.id == which) {
      *out = {m, i};
      return true;
    }
  }
  return false;
}

// Destroys h and the popups below it. The submenu handles are copied out first because the erase
// frees the Menu that m points to. Erasing before descending also means a popup met a second time
// is no longer found.
void destroy_tree(HMENU h, int depth) {
  Menu* m = menu(h);
  if (!m || depth > 16) return;
  std::vector<HMENU> subs;
  for (const MenuItem& it : m->items)
    if (it.flags & MF_POPUP) subs.push_back(it.popup);
  st().menus.erase((uintptr_t)h);
  for (HMENU s : subs) destroy_tree(s, depth + 1);
}

// A bar's titles changed: it may take more or fewer rows now, and the client area follows.
void redraw_windows_with(HMENU) {
  // The handles are gathered before any work: the WM_SIZE sent below runs program code, which may
  // create or destroy windows and so upset a walk over st().windows. Each handle is looked up
  // again for the same reason.
  std::vector<HWND> with_bar;
  for (auto& [k, w] : st().windows)
    if (w.has_menu_bar) with_bar.push_back(w.handle);
  for (HWND h : with_bar) {
    Window* w = window(h);
    if (!w) continue;
    int before = w->bar_h;
    update_client_size(*w);
    backend().window_changed(*w);
    // Only a change in bar height moves the client area, so a bar going from one row to two sends
    // WM_SIZE, while a new check mark does not.
    if ((w = window(h)) && w->bar_h != before && !w->minimized)
      send(h, WM_SIZE, SIZE_RESTORED, MAKELONG(w->area_w, w->area_h));
  }
}

}  // namespace

HMENU CreateMenu() {
  // A nonzero fault check fails the call before a handle is made.
  if (machine::fault::check("CreateMenu") != 0) return nullptr;
  return new_menu(false);
}

HMENU CreatePopupMenu() {
  if (machine::fault::check("CreatePopupMenu") != 0) return nullptr;
  return new_menu(true);
}

BOOL AppendMenuA(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  Menu* m = menu(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // With these flags text is not a string to copy, so the item is refused before text is read.
  if (flags & (MF_BITMAP | MF_OWNERDRAW)) {
    OutputDebugStringA("win32: bitmap and owner-drawn menu items are not supported\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem it;
  // Only state and type bits are stored; lookup bits such as MF_BYPOSITION are dropped.
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP |
                      MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
  if (flags & MF_POPUP) {
    // For a popup, id carries the submenu's handle. It must already exist and may not be h itself.
    if (!menu((HMENU)id) || (HMENU)id == h) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    it.popup = (HMENU)id;
  } else if (!(flags & MF_SEPARATOR)) {
    it.id = id;
  }
  // A null text leaves the item with an empty label.
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  m->items.push_back(it);
  redraw_windows_with(h);
  return TRUE;
}

// A null h takes the bar away. The former menu is not destroyed and stays with the program.
BOOL SetMenu(HWND hwnd, HMENU h) {
  Window* w = window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (h && !menu(h)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  w->menu = h;
  w->has_menu_bar = h != nullptr;
  // The client size comes first: the WM_SIZE below reports area_w and area_h as computed here.
  update_client_size(*w);
  backend().window_changed(*w);
  // The frame changed: Win32 sends WM_SIZE before SetMenu returns.
  if (!w->minimized) send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(w->area_w, w->area_h));
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  Window* w = window(hwnd);
  return w ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
  Window* w = window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  backend().window_changed(*w);
  return TRUE;
}

// check carries both the lookup mode and the new state. With MF_BYPOSITION | MF_CHECKED on an
// unchecked item, the bit is set and 0 returned; a second such call returns MF_CHECKED. An item
// not found gives 0xFFFFFFFF.
DWORD CheckMenuItem(HMENU h, UINT which, UINT check) {
  Found f;
  if (!find_item(h, which, check, &f)) return (DWORD)-1;
  MenuItem& it = f.owner->items[f.index];
  DWORD old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  redraw_windows_with(h);
  return old;
}

// Returns the old grey and disabled bits, not success: 0 means the item was enabled, -1 that it
// was not found. MF_ENABLED is 0, so passing it clears both bits.
BOOL EnableMenuItem(HMENU h, UINT which, UINT enable) {
  Found f;
  if (!find_item(h, which, enable, &f)) return -1;
  MenuItem& it = f.owner->items[f.index];
  BOOL old = (BOOL)(it.flags & (MF_GRAYED | MF_DISABLED));
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  redraw_windows_with(h);
  return old;
}

// A null out asks for the length without the terminator. Otherwise max includes the terminator: a
// text of 10 characters with max 5 copies 4, ends them with a zero and returns 4. An empty text
// and an item not found both give 0.
int GetMenuStringA(HMENU h, UINT which, LPSTR out, int max, UINT flags) {
  Found f;
  if (!find_item(h, which, flags, &f)) return 0;
  const std::string& t = f.owner->items[f.index].text;
  if (!out) return (int)t.size();
  if (max <= 0) return 0;
  int n = std::min((int)t.size(), max - 1);
  std::memcpy(out, t.data(), (size_t)n);
  out[n] = 0;
  return n;
}

UINT GetMenuState(HMENU h, UINT which, UINT flags) {
  Found f;
  if (!find_item(h, which, flags, &f)) return (UINT)-1;
  const MenuItem& it = f.owner->items[f.index];
  UINT state = it.flags & STATE_FLAGS;
  // A popup packs its item count above the low eight flag bits: 3 items and MF_POPUP (0x10) give
  // 0x310. The count is capped at 255 to fit one byte, and the flags are cut to 0xFF so that
  // higher ones cannot mix with it.
  if (it.flags & MF_POPUP) {
    Menu* sub = menu(it.popup);
    UINT count = sub ? (UINT)std::min<size_t>(sub->items.size(), 255) : 0;
    return (count << 8) | (state & 0xFF);
  }
  return state;
}

int GetMenuItemCount(HMENU h) {
  Menu* m = menu(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return (int)m->items.size();
}

UINT GetMenuItemID(HMENU h, int pos) {
  Menu* m = menu(h);
  if (!m || pos < 0 || (size_t)pos >= m->items.size()) return (UINT)-1;
  const MenuItem& it = m->items[(size_t)pos];
  // A popup has no command id, so it answers as a bad position does.
  if (it.flags & MF_POPUP) return (UINT)-1;
  return (UINT)it.id;
}

HMENU GetSubMenu(HMENU h, int pos) {
  Menu* m = menu(h);
  if (!m || pos < 0 || (size_t)pos >= m->items.size()) return nullptr;
  const MenuItem& it = m->items[(size_t)pos];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

// Takes the item out but leaves its submenu alive, so the program can append that popup elsewhere;
// DeleteMenu destroys it too.
BOOL RemoveMenu(HMENU h, UINT which, UINT flags) {
  Found f;
  if (!find_item(h, which, flags, &f)) return FALSE;
  f.owner->items.erase(f.owner->items.begin() + (long)f.index);
  redraw_windows_with(h);
  return TRUE;
}

BOOL DeleteMenu(HMENU h, UINT which, UINT flags) {
  Found f;
  if (!find_item(h, which, flags, &f)) return FALSE;
  // The submenu's handle is read before the erase, which shifts the later items into this index.
  HMENU sub = (f.owner->items[f.index].flags & MF_POPUP) ? f.owner->items[f.index].popup : nullptr;
  f.owner->items.erase(f.owner->items.begin() + (long)f.index);
  if (sub) destroy_tree(sub, 0);
  redraw_windows_with(h);
  return TRUE;
}

BOOL DestroyMenu(HMENU h) {
  if (!menu(h)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  destroy_tree(h, 0);
  redraw_windows_with(h);
  return TRUE;
}

BOOL IsMenu(HMENU h) { return menu(h) != nullptr; }

// ---------------------------------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HACCEL h = (HACCEL)new_handle(K_ACCEL);
  // The entries are copied, so the caller may free its array afterwards.
  st().accels[(uintptr_t)h].assign(entries, entries + count);
  return h;
}

int CopyAcceleratorTableA(HACCEL h, LPACCEL out, int count) {
  auto it = st().accels.find((uintptr_t)h);
  if (it == st().accels.end()) return 0;
  // A null out asks for the number of entries, whatever count is.
  if (!out) return (int)it->second.size();
  int n = std::min(count, (int)it->second.size());
  if (n <= 0) return 0;
  std::copy_n(it->second.begin(), n, out);
  return n;
}

BOOL DestroyAcceleratorTable(HACCEL h) { return st().accels.erase((uintptr_t)h) ? TRUE : FALSE; }

// The first matching entry wins and its command is sent at once; 1 tells the message loop that the
// message is used up.
int TranslateAcceleratorA(HWND hwnd, HACCEL h, LPMSG m) {
  auto it = st().accels.find((uintptr_t)h);
  if (it == st().accels.end() || !m || !window(hwnd)) return 0;
  bool key = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
  bool chr = m->message == WM_CHAR || m->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  // Bit 29 of a key message's lParam says that Alt was down.
  bool alt = (m->lParam & ((LPARAM)1 << 29)) != 0;
  const State& s = st();
  for (const ACCEL& a : it->second) {
    if (a.fVirt & FVIRTKEY) {
      if (!key || a.key != (WORD)m->wParam) continue;
      // Modifiers must match exactly: Ctrl+Shift+S does not trigger an entry for Ctrl+S. Ctrl and
      // Shift come from the state that key_event keeps.
      if (((a.fVirt & FALT) != 0) != alt) continue;
      if (((a.fVirt & FCONTROL) != 0) != s.ctrl_down) continue;
      if (((a.fVirt & FSHIFT) != 0) != s.shift_down) continue;
    } else {
      // Character entries compare the character itself, so 's' and 'S' differ and Shift needs no
      // test.
      if (!chr || a.key != (WORD)m->wParam) continue;
      if (((a.fVirt & FALT) != 0) != alt) continue;
    }
    // The high word 1 marks an accelerator, where a menu choice has 0. Returning straight after
    // keeps the loop off the table, which the handler may have destroyed.
    send(hwnd, WM_COMMAND, MAKELONG(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
