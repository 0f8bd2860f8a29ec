// The fundamental Win32 types our layers and the program use, at Win32's sizes where a
// structure's layout depends on them (DWORD and LONG are 32 bits; WPARAM, LPARAM and
// LRESULT are pointer-sized). platform/win32/win32.h adds the functions, messages and
// constants.
#pragma once

#include <cstdint>
#include <cstddef>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using CHAR = char;
using SHORT = int16_t;
using USHORT = uint16_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using ATOM = uint16_t;
using COLORREF = DWORD;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PVOID = void*;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Each handle becomes a pointer to a struct of its own that is only declared, so passing an HDC
// where an HWND is wanted does not compile. HMODULE below is an alias of HINSTANCE, so those two
// do mix.
#define TF_DECLARE_HANDLE(name) struct name##__; using name = struct name##__*
TF_DECLARE_HANDLE(HWND);
TF_DECLARE_HANDLE(HINSTANCE);
TF_DECLARE_HANDLE(HMENU);
TF_DECLARE_HANDLE(HICON);
TF_DECLARE_HANDLE(HCURSOR);
TF_DECLARE_HANDLE(HDC);
TF_DECLARE_HANDLE(HBRUSH);
TF_DECLARE_HANDLE(HACCEL);
TF_DECLARE_HANDLE(HKEY);
TF_DECLARE_HANDLE(HMONITOR);
TF_DECLARE_HANDLE(HGDIOBJ);
TF_DECLARE_HANDLE(HBITMAP);
TF_DECLARE_HANDLE(HFONT);
TF_DECLARE_HANDLE(HPEN);
#undef TF_DECLARE_HANDLE
using HMODULE = HINSTANCE;

struct RECT {
  LONG left, top, right, bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
  LONG x, y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx, cy;
};
using LPSIZE = SIZE*;

// Both views share the same eight bytes. LowPart comes first, which matches QuadPart on a
// little-endian machine: 0x100000002 reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// 4 + 2 + 2 + 8 bytes; padding would break the layout that COM interfaces expect.
static_assert(sizeof(GUID) == 16);
using LPGUID = GUID*;
using REFGUID = const GUID&;
using IID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) {
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))

// The HRESULT casts make the 0x8... codes negative, and the sign is what SUCCEEDED and FAILED
// test. S_FALSE is 1, so it counts as success.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// MAKELONG(640, 480) gives 0x01E00280, and LOWORD and HIWORD take it apart into 640 and 480 again.
// The halves come back unsigned: a packed -1 reads as 65535, so signed coordinates need a cast to
// SHORT.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
// Red sits in the lowest byte: RGB(1, 2, 3) is 0x00030201. This is the reverse of the X8R8G8B8
// order of pixels.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// A resource number travels as a pointer value below 65536. Test it with IS_INTRESOURCE before
// reading it as a string, because it points at nothing.
#define MAKEINTRESOURCEA(i) ((LPSTR)((uintptr_t)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define MAX_PATH 260

#define WINAPI
#define CALLBACK
#define APIENTRY
#define FAR
#define NEAR
