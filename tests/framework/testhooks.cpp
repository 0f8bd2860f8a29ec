// The test application: its six hooks record their calls and obey testapp::App.
#include "tests/framework/testapp.h"

namespace testapp {
namespace {

App g_app;
std::vector<HookCall> g_hooks;
int g_init_view_calls = 0;
int g_render_calls = 0;
int g_frames_drawn = 0;
bool g_ended = false;
int g_after_end = 0;

void Record(const char* name, DWORD width = 0, DWORD height = 0) {
  g_hooks.push_back(HookCall{name, width, height});
}

}  // namespace

void reset_application(const App& app) {
  g_app = app;
  g_hooks.clear();
  g_init_view_calls = 0;
  g_render_calls = 0;
  g_frames_drawn = 0;
  g_ended = false;
  g_after_end = 0;
}

void collect_application(Result* out) {
  out->hooks = g_hooks;
  out->frames_drawn = g_frames_drawn;
  out->messages_after_end = g_after_end;
}

const std::vector<HookCall>& hooks() { return g_hooks; }
void clear_hooks() { g_hooks.clear(); }

}  // namespace testapp

// ---- the application's hooks -------------------------------------------------------------

using testapp::g_app;

void StartApplication(HINSTANCE, HWND, LPSTR) {
  testapp::Record("StartApplication");
  if (g_app.on_start) g_app.on_start();
}

void EndApplication(void) {
  testapp::Record("EndApplication");
  testapp::g_ended = true;
}

void ApplicationMessage(HWND, UINT, WPARAM, LPARAM) {
  if (testapp::g_ended) ++testapp::g_after_end;
}

BOOL InitView(IDirectDraw7*, IDirect3D7*, IDirect3DDevice7*, DWORD width, DWORD height) {
  testapp::Record("InitView", width, height);
  ++testapp::g_init_view_calls;
  if (g_app.fail_init_view_call == testapp::g_init_view_calls) return 0;
  if (g_app.on_init_view && !g_app.on_init_view()) return 0;
  return 1;
}

void CloseView(void) { testapp::Record("CloseView"); }

BOOL RenderScene(IDirect3DDevice7*) {
  testapp::Record("RenderScene");
  int frame = testapp::g_render_calls++;
  if (frame == g_app.fail_render_frame) return 0;
  // First, so that a test may rebuild the set-up here; the scene then uses the device in use.
  if (g_app.on_render) g_app.on_render(frame);
  if (!pD3DDevice || pD3DDevice->BeginScene() != D3D_OK) return 0;
  pD3DDevice->EndScene();
  ++testapp::g_frames_drawn;
  return 1;
}

const char* ApplicationHelp(void) { return "Test application keys:\n  none\n"; }
