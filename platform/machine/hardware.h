// The hardware half of the emulated machine: display drivers, their display modes, 3D
// devices with their caps and render depths, depth-buffer and texture formats, video
// memory, and scripted surface loss. Read from the machine profile's "drivers" and
// "surface_loss" sections (tests/machines/README.md describes them); without them, the
// default machine: one driver, the emulated card, with the RGB, HAL and reference devices.
//
// Caps are Direct3D 7's flags (DDBD_*, D3DPRASTERCAPS_*, ...; platform/abi/caps.h), so the
// DirectDraw layer reports them as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/abi/types.h"

namespace machine::hardware {

enum class DeviceType { RGB, HAL, TNLHAL, REF, NULLDEV };

struct Mode {
  uint32_t width, height, bpp;
};

struct DepthFormat {
  uint32_t depth_bits;    // 16, 24 or 32
  uint32_t stencil_bits;  // 0 or 8
};

// A texture format as its bit count and masks (alpha mask 0: no alpha).
struct TextureFormat {
  uint32_t bits;
  uint32_t a_mask, r_mask, g_mask, b_mask;
};

struct Device {
  DeviceType type;
  std::string name;         // as EnumDevices reports it
  std::string description;
  GUID guid;
  bool hardware;            // HAL or T&L HAL: video-memory surfaces
  uint32_t dev_caps;        // D3DDEVCAPS_*
  uint32_t raster_caps;     // D3DPRASTERCAPS_*
  uint32_t render_depths;   // DDBD_* flags
  uint32_t zbuffer_depths;  // DDBD_* flags
  std::vector<DepthFormat> depth_formats;
  std::vector<TextureFormat> texture_formats;
};

struct Driver {
  bool has_guid;            // false for the primary display driver
  GUID guid;
  std::string description;
  std::string name;
  uint32_t caps, caps2;     // DDCAPS_*, DDCAPS2_*
  // Empty with modes_from_desktop: 16 and 32 bits at every usual size up to the desktop's.
  std::vector<Mode> modes;
  bool modes_from_desktop;
  std::vector<Device> devices;  // in enumeration order, the null device included
  uint64_t video_memory;        // bytes for frame buffers, textures (and depth when unified)
  bool separate_depth_memory;
  uint64_t depth_memory;        // bytes for depth buffers when separate
};

struct Machine {
  std::vector<Driver> drivers;
  // Presented frame numbers after which every video-memory surface is lost.
  std::vector<unsigned> surface_loss;
};

// The machine of the current profile; rebuilt when the profile changes. A malformed
// hardware section is reported on stderr once and the default machine is used instead.
const Machine& machine();

// The default machine, whatever the profile says.
Machine default_machine();

// Builds a machine from a profile's JSON text; false with a one-line reason.
bool parse_machine(const std::string& json_text, Machine* out, std::string* error);

// Usual display sizes up to width x height, at 16 and 32 bits.
std::vector<Mode> modes_up_to(uint32_t width, uint32_t height);

// The standard GUIDs of the 3D devices.
GUID device_guid(DeviceType type);

}  // namespace machine::hardware
