// Message boxes as windows of our own, modal over their owner: while one is up, the windows
// behind it are repainted from the picture each last showed (SDL's own box runs a loop that
// repaints nothing, so what it uncovered kept a ghost of it), and their input waits.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/backend/font.h"
#include "platform/win32/backend/sdl/sdl_internal.h"

namespace win32::sdl {
namespace {

// Colours are 0xRRGGBB in 32-bit pixels, the layout draw names as SDL_PIXELFORMAT_RGB888 when it
// converts the picture.
constexpr uint32_t BG = 0xF0F0F0, TEXT = 0x000000, BUTTON = 0xE1E1E1, EDGE = 0xADADAD,
                   FOCUS = 0x3875D7;
constexpr int MARGIN = 16, LINE_GAP = 4, BUTTON_W = 84, BUTTON_H = 26, BUTTON_GAP = 10;

struct Button {
  int id;
  const char* text;
  SDL_Rect r;
};

struct Box {
  SDL_Window* window = nullptr;
  std::vector<std::string> lines;
  std::vector<Button> buttons;
  int focus = 0;   // the button Enter presses
  int escape = 0;  // the answer of Esc and the close button
  int w = 0, h = 0;
};

// Splits at \n and drops \r. There is at least one line even for null text, so the box keeps room
// for a row; trailing empty lines go, so "a\r\n\n" gives just "a".
std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> out(1);
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') out.emplace_back();
    else if (*p != '\r') out.back() += *p;
  }
  while (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

// Clips the rectangle to the w x h picture, so one reaching past an edge writes nothing outside
// px.
void fill(std::vector<uint32_t>& px, int w, int h, SDL_Rect r, uint32_t c) {
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, h); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, w); ++x) px[(size_t)y * w + x] = c;
}

// Paints the whole box into a buffer of its own and then converts that to whatever pixel format
// the window's surface has. Nothing is kept between calls, so it is called again after each change
// of focus and each exposure.
void draw(Box& b) {
  SDL_Surface* surf = SDL_GetWindowSurface(b.window);
  if (!surf) return;
  std::vector<uint32_t> px((size_t)b.w * b.h, BG);
  int lh = font_height() + LINE_GAP;
  for (size_t i = 0; i < b.lines.size(); ++i)
    font_draw(px.data(), b.w, b.w, b.h, MARGIN, MARGIN + (int)i * lh, b.lines[i].data(), (int)b.lines[i].size(), TEXT);
  for (size_t i = 0; i < b.buttons.size(); ++i) {
    const Button& k = b.buttons[i];
    bool focused = (int)i == b.focus;
    // The border is the full rectangle in the edge colour with a smaller one laid over it: 2
    // pixels remain around the focused button, 1 around the others.
    fill(px, b.w, b.h, k.r, focused ? FOCUS : EDGE);
    int edge = focused ? 2 : 1;
    fill(px, b.w, b.h, {k.r.x + edge, k.r.y + edge, k.r.w - 2 * edge, k.r.h - 2 * edge}, BUTTON);
    int tw = font_width(k.text, (int)std::char_traits<char>::length(k.text));
    font_draw(px.data(), b.w, b.w, b.h, k.r.x + (k.r.w - tw) / 2, k.r.y + (k.r.h - font_height()) / 2, k.text,
              (int)std::char_traits<char>::length(k.text), TEXT);
  }
  if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
  SDL_ConvertPixels(b.w, b.h, SDL_PIXELFORMAT_RGB888, px.data(), b.w * 4, surf->format->format, surf->pixels,
                    surf->pitch);
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  SDL_UpdateWindowSurface(b.window);
}

// Every layer window shows its last picture again (a full-screen one its last frame).
void repaint_all() {
  // Walks a copy of the handles and looks each one up again, so a change to window_order on the
  // way does not upset the loop.
  for (HWND h : std::vector<HWND>(st().window_order))
    if (Window* w = window(h); w && w->visible && !w->minimized && of(*w)) show(*w);
}

// The right and bottom edges are exclusive; a point on no button gives -1.
int button_at(const Box& b, int x, int y) {
  for (size_t i = 0; i < b.buttons.size(); ++i) {
    const SDL_Rect& r = b.buttons[i].r;
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return (int)i;
  }
  return -1;
}

}  // namespace

// Runs its own event loop until a button is chosen and returns that button's id, or 0 when the
// window cannot be created. Any type but MB_OKCANCEL gets a lone OK button.
int message_box(HWND owner, const char* text, const char* caption, UINT flags) {
  Box b;
  b.lines = lines_of(text);
  b.buttons.push_back({IDOK, "OK", {}});
  if ((flags & MB_TYPEMASK) == MB_OKCANCEL) b.buttons.push_back({IDCANCEL, "Cancel", {}});
  // The last button answers Esc and the close button: Cancel where there is one, otherwise OK, so
  // a plain box closed that way returns IDOK.
  b.escape = (int)b.buttons.size() - 1;
  int text_w = 0;
  for (const std::string& l : b.lines) text_w = std::max(text_w, font_width(l.data(), (int)l.size()));
  int buttons_w = (int)b.buttons.size() * BUTTON_W + ((int)b.buttons.size() - 1) * BUTTON_GAP;
  // Two buttons need 2 * 84 + 10 = 178 pixels, less than the minimum of 240, so a box with short
  // text is 240 + 32 = 272 wide.
  b.w = std::max({text_w, buttons_w, 240}) + 2 * MARGIN;
  int text_h = (int)b.lines.size() * (font_height() + LINE_GAP);
  b.h = MARGIN + text_h + MARGIN + BUTTON_H + MARGIN;
  // Buttons are aligned right: in a box 272 wide with two of them, the first starts at 272 - 16 -
  // 178 = 78 and the second at 172, ending at 256, one margin from the edge.
  int x = b.w - MARGIN - buttons_w;
  for (Button& k : b.buttons) {
    k.r = {x, b.h - MARGIN - BUTTON_H, BUTTON_W, BUTTON_H};
    x += BUTTON_W + BUTTON_GAP;
  }
  Window* ow = window(owner);
  SdlWindow* os = ow ? of(*ow) : nullptr;
  // An owner that is missing or not shown gives no parent; the box is then centred on the display
  // and is modal for no window.
  SDL_Window* parent = os && os->window && os->shown ? os->window : nullptr;
  // Centred on its owner, kept on the owner's screen.
  int bx = SDL_WINDOWPOS_CENTERED, by = SDL_WINDOWPOS_CENTERED;
  if (parent) {
    int px, py, pw, ph;
    SDL_GetWindowPosition(parent, &px, &py);
    SDL_GetWindowSize(parent, &pw, &ph);
    SDL_Rect screen{0, 0, 0, 0};
    // On failure the zero width makes the clamping below be skipped, leaving the box centred on
    // its owner.
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(parent), 0), &screen) != 0) screen = {0, 0, 0, 0};
    bx = px + (pw - b.w) / 2, by = py + (ph - b.h) / 2;
    if (screen.w > 0) {
      // std::clamp needs its upper bound no lower than its lower one. The inner max ensures that
      // when the box is larger than the screen, which then puts it at the screen's left or top
      // edge.
      bx = std::clamp(bx, screen.x, std::max(screen.x, screen.x + screen.w - b.w));
      by = std::clamp(by, screen.y, std::max(screen.y, screen.y + screen.h - b.h));
    }
  }
  b.window = SDL_CreateWindow(caption ? caption : "", bx, by, b.w, b.h, SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  if (!b.window) return 0;
  if (parent) SDL_SetWindowModalFor(b.window, parent);
  SDL_ShowWindow(b.window);
  SDL_RaiseWindow(b.window);
  SDL_SetWindowInputFocus(b.window);  // without a window manager nobody else gives it the keys
  Uint32 id = SDL_GetWindowID(b.window);
  int answer = 0, pressed = -1;
  std::vector<SDL_Event> later;  // the other windows' geometry and focus, for the message loop
  draw(b);
  repaint_all();
  while (!answer) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) {
      SDL_Delay(10);
      continue;
    }
    switch (e.type) {
      case SDL_KEYDOWN:
        if (e.key.windowID != id) break;
        switch (e.key.keysym.sym) {
          case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_SPACE: answer = b.buttons[(size_t)b.focus].id; break;
          case SDLK_ESCAPE: answer = b.buttons[(size_t)b.escape].id; break;
          case SDLK_TAB: case SDLK_LEFT: case SDLK_RIGHT:
            // With at most two buttons one step forward, wrapping round, serves Tab and both
            // arrows alike; a lone button keeps the focus.
            b.focus = (b.focus + 1) % (int)b.buttons.size();
            draw(b);
            break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        // Only remembers the button; the answer comes on release over the same one, so sliding off
        // before letting go cancels the click.
        if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) pressed = button_at(b, e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT && pressed >= 0 &&
            button_at(b, e.button.x, e.button.y) == pressed)
          answer = b.buttons[(size_t)pressed].id;
        pressed = -1;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == id) {
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) draw(b);
          else if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = b.buttons[(size_t)b.escape].id;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          // pump does not run while this loop does, so a window uncovered behind the box is shown
          // here at once.
          if (Window* w = by_sdl_id(e.window.windowID); w && w->visible && !w->minimized) show(*w);
        } else if (e.window.event != SDL_WINDOWEVENT_CLOSE && e.window.event != SDL_WINDOWEVENT_FOCUS_LOST &&
                   e.window.event != SDL_WINDOWEVENT_FOCUS_GAINED) {
          later.push_back(e);  // the box is modal: the close button behind it waits, as does focus
        }
        break;
      case SDL_QUIT:
        // Does not end the box: the user still has to answer, and the request reaches pump
        // afterwards.
        later.push_back(e);
        break;
      default:
        break;  // input for the windows behind a modal box is dropped
    }
  }
  SDL_DestroyWindow(b.window);
  if (parent) SDL_RaiseWindow(parent);
  // Pushed back only after the loop has ended, since inside it SDL_PollEvent would hand the same
  // events out again. They keep their order.
  for (SDL_Event& e : later) SDL_PushEvent(&e);
  // Redraws what the destroyed box had covered.
  repaint_all();
  return answer;
}

}  // namespace win32::sdl
