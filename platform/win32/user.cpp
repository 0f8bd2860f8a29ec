// Cursor, message boxes and beeps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/machine/fault.h"
#include "platform/machine/system.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/internal.h"
#include "platform/win32/whole_file.h"
#include "platform/win32/observe.h"

using namespace win32;

namespace win32 {
// Keeps the cursor state, answers message boxes and counts beeps. Show count and clip changes are
// stored in the shared state first and then pushed to the backend together. A message box tries
// the unattended answers in turn, asks the backend only when they yield 0, and records the final
// answer with its text.
std::deque<int> g_answers;
std::vector<win32::observe::MessageBoxRecord> g_boxes;
unsigned g_beeps = 0;
POINT g_cursor_pos{0, 0};
}  // namespace win32

namespace {

void cursor_changed() {
  State& s = st();
  backend().cursor_changed(s.cursor_count >= 0, s.clip_on ? &s.clip : nullptr);
}

const char* icon_name(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return "error";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    case MB_ICONQUESTION: return "question";
    default: return "none";
  }
}

// The answer without a person: scripted, profile, TABLEFOG_MSGBOX; 0 when a person is asked.
int unattended_answer() {
  if (!g_answers.empty()) {
    int a = g_answers.front();
    g_answers.pop_front();
    return a;
  }
  // 0 means no answer here, so the environment is tried next.
  if (int a = machine::next_msgbox_answer()) return a;
  const char* env = std::getenv("TABLEFOG_MSGBOX");
  if (env && !std::strcmp(env, "ok")) return IDOK;
  if (env && !std::strcmp(env, "cancel")) return IDCANCEL;
  // Unset, empty and "interactive" pass silently; another value is reported, and all of these
  // return 0 so that the backend is asked.
  if (env && *env && std::strcmp(env, "interactive"))
    host::setting_not_understood("TABLEFOG_MSGBOX", env,
                                 "boxes are answered as without it (ok, cancel or interactive)");
  return 0;
}

}  // namespace

int ShowCursor(BOOL show) {
  // Calls nest: from 0 one hide gives -1 and hides the cursor, and after two hides it takes two
  // shows to bring it back.
  st().cursor_count += show ? 1 : -1;
  cursor_changed();
  return st().cursor_count;
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old = st().cursor;
  st().cursor = c;
  return old;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;  // cursors from resources are not supported
  uintptr_t id = (uintptr_t)name;
  if (id < 32512 || id > 32650) return nullptr;
  return (HCURSOR)(((uintptr_t)K_CURSOR << 24) | id);
}

BOOL ClipCursor(const RECT* r) {
  State& s = st();
  if (r) {
    s.clip = *r;
    s.clip_on = true;
  } else {
    s.clip_on = false;
  }
  cursor_changed();
  return TRUE;
}

BOOL GetClipCursor(LPRECT r) {
  if (!r) return FALSE;
  if (st().clip_on) {
    *r = st().clip;
  } else {
    // Without a clip the whole desktop is reported, from 0,0 to its width and height.
    int w, h, b;
    backend().desktop(&w, &h, &b);
    *r = {0, 0, w, h};
  }
  return TRUE;
}

BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = g_cursor_pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  g_cursor_pos = {x, y};
  return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  // An injected failure returns before a scripted answer is taken, so that answer stays queued for
  // the next box.
  if (machine::fault::check("MessageBoxA", {flags, text}) != 0) return 0;
  std::string t = text ? text : "";
  std::string c = caption ? caption : "Error";
  UINT type = flags & MB_TYPEMASK;
  if (type > MB_OKCANCEL) {
    std::fprintf(stderr, "win32: message box type %u is not supported; shown as OK/Cancel\n", type);
    type = MB_OKCANCEL;
  }
  int answer = unattended_answer();
  if (!answer) answer = backend().message_box(owner, t.c_str(), c.c_str(), flags);
  // A backend that gives no answer counts as OK, so past the fault check the result is never 0.
  if (!answer) answer = IDOK;
  if (type == MB_OK) answer = IDOK;  // a box without Cancel can only be acknowledged
  std::fprintf(stderr, "MessageBox [%s] (%s, %s) -> %s: %s\n", c.c_str(), icon_name(flags),
               type == MB_OK ? "OK" : "OK/Cancel", answer == IDOK ? "OK" : "Cancel", t.c_str());
  // Recorded last, so the entry holds the settled answer: a scripted IDCANCEL on an MB_OK box is
  // stored as IDOK.
  g_boxes.push_back({t, c, flags, owner, answer});
  return answer;
}

BOOL MessageBeep(UINT) {
  ++g_beeps;
  return TRUE;
}
