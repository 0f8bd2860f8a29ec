// The Win32 subset the program is written against: windows and the message queue, menus,
// accelerators, timers, the cursor, message boxes, GDI painting on a window's client pixels,
// resources and bitmaps, debugger output, version, registry, performance counter.
//
// Names, signatures and values are Win32's documented ones (ANSI "A" functions; the
// unsuffixed names are aliases). Handles are small tagged numbers, never pointers to memory,
// so a stale handle is detected and not dereferenced.
//
// Not supported (rejected with a log line on the debugger output and the documented failure
// result): child windows, owner-drawn and bitmap menu items, icons and cursors from files,
// RLE-compressed bitmaps, registry writes.
//
// Backend: TABLEFOG_DISPLAY=sdl|headless (see platform/win32/host.h). Files: every path the
// layer opens is a Windows path mapped by win32::host::map_path().
#pragma once

#include "platform/abi/types.h"

// ---------------------------------------------------------------------------------------------
// Types

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);
using LPBYTE = BYTE*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using HGLOBAL = HANDLE;
using LPINT = int*;
using ULONG_PTR = uintptr_t;

// RegisterClassA reads the style, procedure, instance, icon, cursor, background and class name
// from this. The menu name and the two extra-byte counts are not carried over, so a window gets
// its menu only from the hMenu argument of CreateWindowExA.
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
using LPWNDCLASSA = WNDCLASSA*;

// RegisterClassExA returns 0 unless cbSize equals sizeof(WNDCLASSEXA), so set it before the call.
// The other fields are repacked into a WNDCLASSA, which has no place for hIconSm, so the small
// icon is dropped.
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// The lParam of WM_NCCREATE and WM_CREATE points to one of these. Height comes before width and y
// before x, and CreateWindowExA fills the struct by position, so reordering the fields would
// silently swap values. It is a local of that call, so a window procedure must copy what it wants
// to keep.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;

// DestroyWindow drops queued entries whose hwnd is the dying window; an entry with a null hwnd
// stays in the queue.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

// BeginPaint zeroes the whole struct and then sets only hdc and rcPaint, so fErase reads FALSE.
// Hand the same struct to EndPaint, which releases the hdc stored in it.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// size_limits fills this in before sending WM_GETMINMAXINFO, so a procedure that ignores the
// message keeps the defaults. Only the two track sizes are read back; changes to ptMaxSize or
// ptMaxPosition have no effect there.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// With FVIRTKEY set in fVirt, key is a virtual-key code; without it, key is a character code.
// Ctrl+S as a virtual key has fVirt = FVIRTKEY | FCONTROL = 0x01 | 0x08 = 0x09 and key = 'S'.
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
using LPACCEL = ACCEL*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included. Rows of a DIB section are padded to 4 bytes,
  // so a 24-bit bitmap 5 pixels wide has 15 bytes of colour but a stride of 16. Step through rows
  // with this and not with width times 3.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
using LPBITMAP = BITMAP*;

#pragma pack(push, 2)
// This mirrors the bytes at the start of a .bmp file, hence the 2-byte packing around it. With
// natural alignment bfSize would move from offset 2 to offset 4 and the struct would grow from 14
// to 16 bytes.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// The sign of biHeight gives the row order: positive means the bottom row is stored first,
// negative means the top row is first. Take the absolute value before using it as a size.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero stands for the full palette of the bit depth when biBitCount is 8 or less, so an 8-bit
  // image with 0 here has 256 entries.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first in memory, while a COLORREF keeps red in its lowest byte. Pure red is the bytes
// 00 00 FF 00 here but the number 0x000000FF as a COLORREF, so the two cannot be copied into each
// other.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// bmiColors is the start of a table whose real length depends on the image. A buffer for 256
// colours needs 40 + 256 * 4 = 1064 bytes, not sizeof(BITMAPINFO), which covers one entry (44
// bytes).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct OSVERSIONINFOA {
  // By Win32 convention the caller stores the size of the struct here before calling
  // GetVersionExA: 5 * 4 + 128 = 148 bytes.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// ---------------------------------------------------------------------------------------------
// Messages

#define WM_NULL 0x0000
// Creation sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE in that order, and shows the window
// only after them. A return of -1 from this message destroys the new window and makes
// CreateWindowExA return null.
#define WM_CREATE 0x0001
// Sent before WM_NCDESTROY while the window's record still exists, so its title, user data and
// menu can still be read. IsWindow already answers FALSE at this point.
#define WM_DESTROY 0x0002
// lParam holds the screen position of the client area's top-left corner, below any menu bar, as
// two 16-bit halves. Read each half as signed: x = -8 arrives as 0xFFF8.
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
// A window stays marked for painting until BeginPaint or ValidateRect clears the mark. A procedure
// that handles this message must call one of them, or the window still counts as unpainted.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_DISPLAYCHANGE 0x007E
// A zero return refuses the window: WM_CREATE is then not sent and the window is destroyed.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_SIZING 0x0214
#define WM_MOVING 0x0216
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_USER 0x0400

// WM_SIZE wParam
#define SIZE_RESTORED 0
// Sent with a size of 0 by 0, so a procedure that allocates by client size should look at wParam
// first.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SIZING wParam: the edge being dragged
#define WMSZ_LEFT 1
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
// A corner is the sum of its two edges: top-left is 3 + 1, top-right 3 + 2, bottom-left 6 + 1 and
// bottom-right 6 + 2. These are numbers and not bit flags: 3 is the top edge, not left with right.
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8

// WM_ACTIVATE wParam
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SYSCOMMAND wParam (compare with wParam & 0xFFF0)
#define SC_SIZE 0xF000
// The low four bits of wParam are used by the system, hence the mask. A move started from the
// title bar can arrive as 0xF012, and 0xF012 & 0xFFF0 gives 0xF010.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

// ---------------------------------------------------------------------------------------------
// Window classes, styles, placement

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020

#define WS_OVERLAPPED 0x00000000L
// The top bit of a 32-bit style. Styles returned through LONG are therefore negative for popup
// windows, so test the bit with & and do not compare the value as a number.
#define WS_POPUP 0x80000000L
// CreateWindowExA refuses this style, as it refuses any non-null parent.
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
// The stored style never holds this bit. Visibility is a separate flag that GetWindowLongPtrA
// merges in on reading, so setting the bit through GWL_STYLE does not show the window; use
// ShowWindow or SWP_SHOWWINDOW.
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Both WS_BORDER and WS_DLGFRAME: 0x00800000 | 0x00400000. To test for a caption compare (style &
// WS_CAPTION) == WS_CAPTION, since a window with only a border also gives a nonzero result.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_APPWINDOW 0x00040000L

// The smallest int, so it cannot be mistaken for a real position. CreateWindowExA looks for it
// only in x and in width: x sets both coordinates to 32, and width sets the size to 640 by 480,
// whatever y and height were.
#define CW_USEDEFAULT ((int)0x80000000)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
// The same number as SW_SHOWMAXIMIZED, as SW_NORMAL is the same as SW_SHOWNORMAL. A switch can
// hold only one label of each pair.
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The SWP_NO flags switch work off, so flags of 0 both move and resize. A caller that wants only
// one of the two must pass the flag for the other, or its unused arguments are applied.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Makes SetWindowPos send WM_MOVE, and WM_SIZE unless minimized, even when the rectangle did not
// change.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// The HWND_ values name places in the stacking order and are not windows. SetWindowPos accepts
// them but does not use that argument.
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define GWL_WNDPROC (-4)
// These indexes select a field and are not offsets. Each GWLP_ name has the number of its GWL_
// twin. GWL_HINSTANCE can be read but not set, and an index that is not handled gives 0 with
// ERROR_INVALID_PARAMETER.
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)

// These act on the class and not on one window, so a change is seen by every window of that class.
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_STYLE (-26)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---------------------------------------------------------------------------------------------
// Menus and accelerators

#define MF_INSERT 0x00000000L
// Several MF_ values share a bit and mean different things depending on the call: 0x80 is
// MF_CHANGE and MF_HILITE, 0x100 is MF_APPEND and MF_OWNERDRAW, 0x1000 is MF_REMOVE and
// MF_DEFAULT.
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
// MF_BYCOMMAND is 0 and cannot be tested for. An item number is a command id unless this bit is
// set, in which case it is a zero-based position.
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// ---------------------------------------------------------------------------------------------
// Virtual keys

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
// The function keys are consecutive: Fn is 0x6F + n, so F12 is 0x6F + 12 = 0x7B.
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
// '0'..'9' and 'A'..'Z' are their ASCII codes.

// ---------------------------------------------------------------------------------------------
// Message boxes

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR 0x00000010L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION 0x00000040L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// The button set and the icon are numbers packed in two nibbles and not single bits. MB_YESNO |
// MB_ICONWARNING is 0x34: masked with 0x0F it gives 4, with 0xF0 it gives 0x30. Testing &
// MB_ICONHAND would also match a warning, because 0x30 contains 0x10.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---------------------------------------------------------------------------------------------
// Cursors, icons, images

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
// The same number as IDC_ARROW. The load function, not the number, decides whether a cursor or an
// icon is meant.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
// The name is then a file path and not a resource name or number.
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

// ---------------------------------------------------------------------------------------------
// GDI

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define VREFRESH 116

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFF
// A COLORREF is 0x00BBGGRR. For 0x00302010 the three macros give red 0x10, green 0x20 and blue
// 0x30.
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// ---------------------------------------------------------------------------------------------
// System metrics

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CMONITORS 80

// ---------------------------------------------------------------------------------------------
// Kernel, registry, errors

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// The cast through uintptr_t zero-extends the value, so in 64 bits the handle is
// 0x0000000080000000 and not a sign-extended number.
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003)
#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_ALL_ACCESS 0xF003F
#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

// Registry functions return the error code itself, so success is 0 and their result must not be
// tested like a BOOL.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L

#define INFINITE 0xFFFFFFFF

// ---------------------------------------------------------------------------------------------
// Functions. The entry point WinMain is defined by the program, never by this layer; main()
// lives in tf_win32_main and passes it the joined command line.

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// Windows
ATOM RegisterClassA(const WNDCLASSA* lpWndClass);
ATOM RegisterClassExA(const WNDCLASSEXA* lpWndClass);
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL UpdateWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// The OS frame belongs to the window manager and counts 0; a menu bar adds SM_CYMENU.
BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
// The 32-bit form cannot carry a pointer: GWL_WNDPROC is refused, and an old GWL_USERDATA value
// comes back cut to 32 bits. Use the Ptr form for both.
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
LONG GetWindowLongA(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
// Handles are small numbers, so GCL_HICON also fits the 32-bit form.
DWORD SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong);
DWORD GetClassLongA(HWND hWnd, int nIndex);
ULONG_PTR SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ULONG_PTR GetClassLongPtrA(HWND hWnd, int nIndex);
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// Messages
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);

// Menus
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL SetMenu(HWND hWnd, HMENU hMenu);
HMENU GetMenu(HWND hWnd);
BOOL DrawMenuBar(HWND hWnd);
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags);
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
int GetMenuItemCount(HMENU hMenu);
UINT GetMenuItemID(HMENU hMenu, int nPos);
HMENU GetSubMenu(HMENU hMenu, int nPos);
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);

// Accelerators
HACCEL CreateAcceleratorTableA(LPACCEL paccel, int cAccel);
int CopyAcceleratorTableA(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries);
BOOL DestroyAcceleratorTable(HACCEL hAccel);
int TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// Timers: WM_TIMER is posted; DispatchMessage calls the callback when one was given.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Cursor
int ShowCursor(BOOL bShow);
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
BOOL ClipCursor(const RECT* lpRect);
BOOL GetClipCursor(LPRECT lpRect);
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);

// Message boxes: shown by SDL under sdl; answered by TABLEFOG_MSGBOX (ok, cancel) or the
// queue of win32::observe otherwise. Every box is logged on stderr.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
BOOL MessageBeep(UINT uType);

// GDI on the client pixels of a top-level window
HDC GetDC(HWND hWnd);
// Each GetDC needs its ReleaseDC, and each BeginPaint its EndPaint, which calls this.
// DestroyWindow drops the contexts still held for its window, so do not use one after that.
int ReleaseDC(HWND hWnd, HDC hDC);
int GetDeviceCaps(HDC hdc, int index);
HGDIOBJ GetStockObject(int i);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// Filled with the selected brush, outlined with the selected pen; right and bottom excluded.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);

// Typed handles pass where Win32 takes HGDIOBJ.
inline HGDIOBJ SelectObject(HDC hdc, HBRUSH h) { return SelectObject(hdc, (HGDIOBJ)h); }
// The cast picks the HGDIOBJ overload. Without it the function would call itself without end.
inline HGDIOBJ SelectObject(HDC hdc, HPEN h) { return SelectObject(hdc, (HGDIOBJ)h); }
inline HGDIOBJ SelectObject(HDC hdc, HFONT h) { return SelectObject(hdc, (HGDIOBJ)h); }
inline HGDIOBJ SelectObject(HDC hdc, HBITMAP h) { return SelectObject(hdc, (HGDIOBJ)h); }
inline BOOL DeleteObject(HBRUSH h) { return DeleteObject((HGDIOBJ)h); }
inline BOOL DeleteObject(HPEN h) { return DeleteObject((HGDIOBJ)h); }
inline BOOL DeleteObject(HFONT h) { return DeleteObject((HGDIOBJ)h); }
inline BOOL DeleteObject(HBITMAP h) { return DeleteObject((HGDIOBJ)h); }

// Resources and bitmaps. Resources are embedded by tf_add_resources() (CMake) and found by
// number (MAKEINTRESOURCE) or by name. Bitmaps come out as 24-bit bottom-up DIB sections.
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
int GetObjectA(HANDLE h, int c, LPVOID pv);

// Kernel
void OutputDebugStringA(LPCSTR lpOutputString);
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
DWORD timeGetTime();
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
BOOL DeleteFileA(LPCSTR lpFileName);
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
int GetSystemMetrics(int nIndex);

// Registry (read-only; values come from the machine profile)
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------------------------------------
// Unsuffixed names

using WNDCLASS = WNDCLASSA;
using WNDCLASSEX = WNDCLASSEXA;
using CREATESTRUCT = CREATESTRUCTA;
using LPCREATESTRUCT = LPCREATESTRUCTA;
using OSVERSIONINFO = OSVERSIONINFOA;
using LPOSVERSIONINFO = LPOSVERSIONINFOA;
// The functions are renamed by macros, which ignore scope: a method named GetObject or SendMessage
// in code that includes this header is renamed too. The struct names above are type aliases and do
// not have that effect.
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define CreateWindowEx CreateWindowExA
// Supplies an extended style of 0. It takes arguments, so it expands only where a parenthesis
// follows, and its address cannot be taken.
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0L, cls, name, style, x, y, w, h, parent, menu, inst, param)
#define CreateWindow CreateWindowA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define SetWindowLong SetWindowLongA
#define GetWindowLong GetWindowLongA
#define SetWindowLongPtr SetWindowLongPtrA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetClassLong SetClassLongA
#define GetClassLong GetClassLongA
#define SetClassLongPtr SetClassLongPtrA
#define GetClassLongPtr GetClassLongPtrA
#define DefWindowProc DefWindowProcA
#define PeekMessage PeekMessageA
#define GetMessage GetMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define SendMessage SendMessageA
#define AppendMenu AppendMenuA
#define GetMenuString GetMenuStringA
#define CreateAcceleratorTable CreateAcceleratorTableA
#define CopyAcceleratorTable CopyAcceleratorTableA
#define TranslateAccelerator TranslateAcceleratorA
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define LoadImage LoadImageA
#define LoadBitmap LoadBitmapA
#define MessageBox MessageBoxA
#define TextOut TextOutA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define GetObject GetObjectA
#define OutputDebugString OutputDebugStringA
#define GetVersionEx GetVersionExA
#define GetModuleHandle GetModuleHandleA
#define DeleteFile DeleteFileA
#define RegOpenKeyEx RegOpenKeyExA
#define RegQueryValueEx RegQueryValueExA
