// Hardware enumeration: drivers, their modes and 3D devices, each device's depth formats,
// the memory figures, and the lookups every other part of the framework chooses with.
#include "framework/framework.h"

#include <cstdio>
#include <cstring>

static const DWORD ENUM_FLAGS = DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES;
static const DWORD RESERVE_BYTES = 32768;  // kept back from every free figure

// Free figures of a driver; the same rule runs again at each Direct3D set-up.
void D3DFEMeasureFreeMemory(IDirectDraw7* dd, DriverInfo* driver) {
  // A query that reports 0 falls back: the primary-surface figure to offscreen plain surfaces, the
  // depth figure to the video figure.
  DWORD video = D3DFEFreeVideoMemoryInfo(dd, DDSCAPS_PRIMARYSURFACE);
  if (video == 0) video = D3DFEFreeVideoMemoryInfo(dd, DDSCAPS_OFFSCREENPLAIN);
  DWORD depth = D3DFEFreeVideoMemoryInfo(dd, DDSCAPS_ZBUFFER);
  if (depth == 0) depth = video;
  // Figures at or below the reserve stay as they are, because subtracting from an unsigned value
  // that small would wrap to almost 4 GB.
  if (video > RESERVE_BYTES) video -= RESERVE_BYTES;
  if (depth > RESERVE_BYTES) depth -= RESERVE_BYTES;
  driver->dwFreeVideoMemory = video;
  driver->dwFreeZBufferMemory = depth;
  // One shared pool is inferred from equal figures, so a depth query that reported 0, and so took
  // the video figure, also counts as unified.
  driver->bUnifiedMemory = video == depth;
}

// Colour depth dominates the key and width plus height orders the modes within it: 640x480x16
// gives 16000 + 1120 = 17120, 1024x768x16 gives 17792 and 640x480x32 gives 33120.
static DWORD ModeKey(const ModeInfo& m) { return m.dwBPP * 1000 + m.dwWidth + m.dwHeight; }

// Stencil bits only break ties between equal depths: 16 bits without stencil gives 1600, 32 bits
// with 8 of stencil gives 3208.
static DWORD DepthKey(const DDPIXELFORMAT& f) {
  return f.dwZBufferBitDepth * 100 + f.dwStencilBitDepth;
}

// Bubble sort with an early stop: stable, and the tables are tiny.
static void SortModes(ModeInfo* modes, int count) {
  for (int pass = 0; pass < count - 1; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < count; ++i) {
      // The largest key moves to the front. The strict comparison leaves equal keys in the order
      // the driver reported them.
      if (ModeKey(modes[i]) < ModeKey(modes[i + 1])) {
        ModeInfo t = modes[i];
        modes[i] = modes[i + 1];
        modes[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

static void SortDepthFormats(DDPIXELFORMAT* formats, int count) {
  for (int pass = 0; pass < count - 1; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < count; ++i) {
      // The opposite direction to SortModes: the shallowest format comes first, which decides what
      // D3DFEChooseZBufferFormat finds first.
      if (DepthKey(formats[i]) > DepthKey(formats[i + 1])) {
        DDPIXELFORMAT t = formats[i];
        formats[i] = formats[i + 1];
        formats[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Appends one driver to DriverList. Returning 1 goes on to the next driver and 0 stops the
// enumeration, so a driver that cannot be created or queried is skipped without ending the search.
BOOL WINAPI D3DFEDriverCallback(GUID* guid, LPSTR description, LPSTR name, LPVOID context,
                                HMONITOR monitor) {
  (void)name;
  (void)context;
  (void)monitor;
  if (nDrivers >= MAX_DRIVERS) {
    D3DFELog(LOG_WARNING, "Reached maximum number of DirectDraw drivers.\n\n");
    return 0;
  }
  IDirectDraw7* dd = nullptr;
  if (DirectDrawCreateEx(guid, (LPVOID*)&dd, IID_IDirectDraw7, nullptr) != DD_OK || !dd) {
    return 1;
  }
  DDCAPS hardware, emulation;
  memset(&hardware, 0, sizeof(hardware));
  memset(&emulation, 0, sizeof(emulation));
  hardware.dwSize = sizeof(DDCAPS);
  emulation.dwSize = sizeof(DDCAPS);
  if (dd->GetCaps(&hardware, &emulation) != DD_OK) {
    dd->Release();
    return 1;
  }
  DriverInfo* driver = &DriverList[nDrivers];
  memset(driver, 0, sizeof(*driver));
  // DirectDraw passes a null guid for the primary display driver; the field then keeps the zeros
  // from memset. Only that driver can be marked as able to render in a window.
  if (guid) driver->Guid = *guid;
  snprintf(driver->szDescription, sizeof(driver->szDescription), "%s",
           description ? description : "");
  driver->DDCaps = hardware;
  driver->bCanRenderWindowed = (hardware.dwCaps2 & DDCAPS2_CANRENDERWINDOWED) && !guid;
  // Counted only once the entry is filled, so an early return above never leaves a half-made
  // driver in the list.
  ++nDrivers;
  dd->Release();
  return 1;
}

// The context is unused: modes are filed under the global nDriver, which must be set before the
// enumeration starts. A full table cancels the enumeration but keeps the modes already stored.
HRESULT WINAPI D3DFEModeCallback(DDSURFACEDESC2* desc, LPVOID context) {
  (void)context;
  if (nDriver < 0 || nDriver >= MAX_DRIVERS) return DDENUMRET_CANCEL;
  if (nModes[nDriver] >= MAX_MODES) {
    D3DFELog(LOG_WARNING, "Reached maximum number of display modes.\n\n");
    return DDENUMRET_CANCEL;
  }
  // Modes below 16 bits per pixel, such as the palettised 8-bit ones, never enter the table, so no
  // later lookup can return one.
  if (!desc || desc->ddpfPixelFormat.dwRGBBitCount < 16) return DDENUMRET_OK;
  ModeInfo* mode = &ModeList[nDriver][nModes[nDriver]];
  mode->dwWidth = desc->dwWidth;
  mode->dwHeight = desc->dwHeight;
  mode->dwBPP = desc->ddpfPixelFormat.dwRGBBitCount;
  ++nModes[nDriver];
  return DDENUMRET_OK;
}

HRESULT WINAPI D3DFEDeviceCallback(LPSTR description, LPSTR name, D3DDEVICEDESC7* desc,
                                   LPVOID context) {
  (void)description;
  (void)context;
  if (nDriver < 0 || nDriver >= MAX_DRIVERS) return D3DENUMRET_CANCEL;
  if (nDevices[nDriver] >= MAX_DEVICES) {
    D3DFELog(LOG_WARNING, "Reached maximum number of D3D drivers.\n\n");
    return D3DENUMRET_CANCEL;
  }
  if (!desc) return D3DENUMRET_OK;
  // The null device draws nothing, so it is left out of the list and cannot be picked as device 0.
  if (desc->deviceGUID == IID_IDirect3DNullDevice) return D3DENUMRET_OK;

  DeviceInfo* device = &DeviceList[nDriver][nDevices[nDriver]];
  memset(device, 0, sizeof(*device));
  snprintf(device->szName, sizeof(device->szName), "%s", name ? name : "");
  device->D3DDeviceDesc = *desc;
  bool tnl = desc->deviceGUID == IID_IDirect3DTnLHalDevice;
  device->bHardware = tnl || desc->deviceGUID == IID_IDirect3DHALDevice;
  if (tnl) {
    // Only the first ampersand is replaced, so a name containing "T&L" reads "TnL". Win32 menu
    // text would take an ampersand as a mnemonic mark.
    char* amp = strchr(device->szName, '&');
    if (amp) *amp = 'n';
  }
  ++nDevices[nDriver];
  return D3DENUMRET_OK;
}

// Files the format under both nDriver and nDevice, so the two globals must name the device being
// enumerated.
HRESULT WINAPI D3DFEZBufferFormatCallback(DDPIXELFORMAT* format, LPVOID context) {
  (void)context;
  if (nDriver < 0 || nDriver >= MAX_DRIVERS || nDevice < 0 || nDevice >= MAX_DEVICES) {
    return D3DENUMRET_CANCEL;
  }
  DeviceInfo* device = &DeviceList[nDriver][nDevice];
  if (device->nZBufferFormats >= MAX_ZBUFFER_FORMATS) {
    D3DFELog(LOG_WARNING, "Reached maximum number of ZBuffer formats.\n\n");
    return D3DENUMRET_CANCEL;
  }
  if (!format) return D3DENUMRET_CANCEL;
  if (format->dwFlags & DDPF_ZBUFFER) {
    device->ZBufferFormat[device->nZBufferFormats++] = *format;
  }
  return D3DENUMRET_OK;
}

// One driver's modes, devices and formats; releases what it made on every path.
static BOOL EnumerateDriver(int driver) {
  DriverInfo* info = &DriverList[driver];
  IDirectDraw7* dd = nullptr;
  if (DirectDrawCreateEx(&info->Guid, (LPVOID*)&dd, IID_IDirectDraw7, nullptr) != DD_OK ||
      !dd) {
    D3DFEShowCursor(1);
    D3DFELog(LOG_ERROR, "DirectDrawCreateEx() failed.\n");
    MessageBoxA(hMainWnd, "DirectX 7.0 is not installed\nExiting program", szAppName,
                MB_ICONERROR);
    return 0;
  }

  D3DFEMeasureFreeMemory(dd, info);

  // D3DFEModeCallback and D3DFEDeviceCallback read this global to know which row of their tables
  // to fill.
  nDriver = driver;
  if (dd->EnumDisplayModes(0, nullptr, nullptr, D3DFEModeCallback) != DD_OK) {
    D3DFELog(LOG_ERROR, "EnumDisplayModes() failed.\n");
    dd->Release();
    return 0;
  }
  if (nModes[driver] == 0) {
    D3DFELog(LOG_ERROR, "No display modes were found for that DirectDraw device\n");
    dd->Release();
    return 0;
  }
  // Sorting comes before the default mode is looked up, since nDefaultMode holds an index that a
  // later sort would make stale.
  SortModes(ModeList[driver], nModes[driver]);

  DWORD total = D3DFETotalVideoMemoryInfo(dd, DDSCAPS_PRIMARYSURFACE);
  if (total == 0) total = D3DFETotalVideoMemoryInfo(dd, DDSCAPS_OFFSCREENPLAIN);
  // Driver 0 also gets the size of the desktop, so the screen values must have been read by now.
  // For 1024x768 at 16 bits the addition is 12582912 / 8 = 1572864 bytes.
  if (driver == 0) total += dwScreenWidth * dwScreenHeight * dwGDIBpp / 8;
  info->dwTotalVideoMemory = total;

  nDefaultMode[driver] = -1;
  for (int m = 0; m < nModes[driver]; ++m) {
    const ModeInfo& mode = ModeList[driver][m];
    if (mode.dwWidth == 640 && mode.dwHeight == 480 && mode.dwBPP == 16) nDefaultMode[driver] = m;
  }
  // Without 640x480x16 the default is entry 0, which after the sort is the mode with the greatest
  // depth and, within it, the greatest width plus height.
  if (nDefaultMode[driver] == -1) nDefaultMode[driver] = 0;

  IDirect3D7* d3d = nullptr;
  if (dd->QueryInterface(IID_IDirect3D7, (LPVOID*)&d3d) != DD_OK || !d3d) {
    D3DFELog(LOG_ERROR, "QueryInterface() failed (for IDirect3D7).\n");
    dd->Release();
    return 0;
  }
  if (d3d->EnumDevices(D3DFEDeviceCallback, nullptr) != D3D_OK) {
    D3DFELog(LOG_ERROR, "EnumDevices() failed.\n");
    d3d->Release();
    dd->Release();
    return 0;
  }
  if (nDevices[driver] == 0) {
    D3DFELog(LOG_ERROR, "No Direct3D driver was found\n");
    d3d->Release();
    dd->Release();
    return 0;
  }
  for (int d = 0; d < nDevices[driver]; ++d) {
    DeviceInfo* device = &DeviceList[driver][d];
    device->nZBufferFormats = 0;
    nDriver = driver;
    // Set anew for each device because the format callback reads it. Both globals still name the
    // last driver and device when the enumeration is over, so a real choice has to be made
    // afterwards.
    nDevice = d;
    if (d3d->EnumZBufferFormats(device->D3DDeviceDesc.deviceGUID, D3DFEZBufferFormatCallback,
                                nullptr) != D3D_OK) {
      D3DFELog(LOG_ERROR, "No ZBuffer format was found\n");
      d3d->Release();
      dd->Release();
      return 0;
    }
    SortDepthFormats(device->ZBufferFormat, device->nZBufferFormats);
  }
  d3d->Release();
  dd->Release();
  return 1;
}

BOOL D3DFEGetDirectDrawConfig(void) {
  // The tables and counters are cleared first because the callbacks append at the current count; a
  // second call would otherwise add to the old entries.
  memset(DriverList, 0, sizeof(DriverList));
  nDrivers = 0;
  if (DirectDrawEnumerateExA(D3DFEDriverCallback, nullptr, ENUM_FLAGS) != DD_OK) {
    D3DFELog(LOG_ERROR, "DirectDrawEnumerateEx() failed.\n");
    return 0;
  }
  memset(ModeList, 0, sizeof(ModeList));
  memset(nModes, 0, sizeof(nModes));
  memset(DeviceList, 0, sizeof(DeviceList));
  memset(nDevices, 0, sizeof(nDevices));
  // -1 marks a driver whose default is still to be found; EnumerateDriver replaces it with a valid
  // index once the modes are sorted.
  for (int i = 0; i < MAX_DRIVERS; ++i) nDefaultMode[i] = i < nDrivers ? -1 : 0;
  // Finding no driver at all still counts as success, so a caller has to look at nDrivers as well
  // as the result.
  if (nDrivers == 0) return 1;

  for (int driver = 0; driver < nDrivers; ++driver) {
    if (!EnumerateDriver(driver)) return 0;
  }
  return 1;
}

BOOL D3DFEValidDriver(int driver) { return driver >= 0 && driver < nDrivers; }

BOOL D3DFEValidDevice(int driver, int device) {
  // The driver is tested first, and the short circuit keeps a bad index from reaching nDevices.
  return D3DFEValidDriver(driver) && device >= 0 && device < nDevices[driver];
}

BOOL D3DFEValidMode(int driver, int mode) {
  return D3DFEValidDriver(driver) && mode >= 0 && mode < nModes[driver];
}

int D3DFEFindDevice(int driver, const GUID* guid) {
  if (!guid) return -1;
  // Hiding the T&L device here makes D3DFEPreferredDevice fall through to the plain HAL device
  // under this preference.
  if ((dwPreferences & PREF_NO_TNL_DEVICE) && *guid == IID_IDirect3DTnLHalDevice) return -1;
  if (!D3DFEValidDriver(driver)) return -1;
  for (int d = 0; d < nDevices[driver]; ++d) {
    const D3DDEVICEDESC7& desc = DeviceList[driver][d].D3DDeviceDesc;
    if (desc.deviceGUID == *guid) {
      if (desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        D3DFELog(LOG_INFO, "3D Device has T&L capabilities\n");
      }
      return d;
    }
  }
  return -1;
}

int D3DFEPreferredDevice(int driver) {
  int device = D3DFEFindDevice(driver, &IID_IDirect3DTnLHalDevice);
  if (device == -1) device = D3DFEFindDevice(driver, &IID_IDirect3DHALDevice);
  // 0 is returned even for an invalid driver or one without hardware devices, so the result alone
  // does not prove that the device exists.
  if (device == -1) device = 0;
  return device;
}

int D3DFEChooseZBufferFormat(int driver, int device, DWORD stencil) {
  if (!D3DFEValidDevice(driver, device)) return 0;
  const DeviceInfo& info = DeviceList[driver][device];
  for (int f = 0; f < info.nZBufferFormats; ++f) {
    bool hasStencil = (info.ZBufferFormat[f].dwFlags & DDPF_STENCILBUFFER) != 0;
    // Only the presence of stencil is compared, not its size. As the formats are sorted upwards,
    // the first match is the shallowest; with no match the result is format 0, whatever its
    // stencil.
    if (hasStencil == (stencil != 0)) return f;
  }
  return 0;
}

int D3DFEChooseRequestedZBufferFormat(int driver, int device) {
  int chosen = D3DFEChooseZBufferFormat(driver, device, dwPreferences & PREF_STENCIL);
  // A stencil request has no effect here unless a depth was requested too.
  if (nRequestedZDepth == 0 || !D3DFEValidDevice(driver, device)) return chosen;
  const DeviceInfo& info = DeviceList[driver][device];
  for (int f = 0; f < info.nZBufferFormats; ++f) {
    const DDPIXELFORMAT& format = info.ZBufferFormat[f];
    // The mask is counted because dwZBufferBitDepth includes stencil bits: a 32-bit format with 8
    // of stencil has 24 depth bits and answers a request for 24. If no stencil size was asked for,
    // a stencil format sorted after a plain one with equal depth bits wins.
    if (D3DFECountBits(format.dwZBitMask) != nRequestedZDepth) continue;
    if (nRequestedStencilDepth != 0 &&
        (!(format.dwFlags & DDPF_STENCILBUFFER) ||
         D3DFECountBits(format.dwStencilBitMask) != nRequestedStencilDepth)) {
      continue;
    }
    chosen = f;  // the last match wins
  }
  return chosen;
}

// All three values must match exactly; there is no nearest mode. D3DFEParseCommandLine leaves
// nMode unchanged on -1.
int D3DFEFindMode(int driver, DWORD width, DWORD height, DWORD bpp) {
  if (!D3DFEValidDriver(driver)) return -1;
  for (int m = 0; m < nModes[driver]; ++m) {
    const ModeInfo& mode = ModeList[driver][m];
    if (mode.dwWidth == width && mode.dwHeight == height && mode.dwBPP == bpp) return m;
  }
  return -1;
}

DWORD D3DFEBitDepthToDDBD(int bpp) {
  switch (bpp) {
    case 1: return DDBD_1;
    case 2: return DDBD_2;
    case 4: return DDBD_4;
    case 8: return DDBD_8;
    case 16: return DDBD_16;
    case 24: return DDBD_24;
    case 32: return DDBD_32;
    default: return 0;
  }
}

int D3DFECountBits(DWORD mask) {
  int count = 0;
  while (mask) {
    // Each step clears the lowest set bit, so the loop runs once per set bit: 0xF800 becomes
    // 0xF000, then 0xE000, and reaches zero after 5 steps. A zero mask gives 0.
    mask &= mask - 1;
    ++count;
  }
  return count;
}
