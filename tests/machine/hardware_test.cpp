// The devices and the driver of the default machine, as a program reads them from the caps:
// pinned as numbers, so that a flag renamed, retyped or dropped shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine/hardware.h"

namespace {

struct DeviceCase {
  machine::hardware::DeviceType type;
  const char* name;
  uint32_t dev_caps, raster_caps, render_depths;
};

// A software device keeps everything in system memory and fogs on z; the card adds video
// memory, rendering after a flip, rasterisation of its own and w-fog.
constexpr DeviceCase kDefaultDevices[] = {
    {machine::hardware::DeviceType::RGB, "RGB Emulation", 0x0000A551, 0x002001B1, 0x700},
    {machine::hardware::DeviceType::HAL, "Direct3D HAL", 0x0008AFF1, 0x003001B1, 0x500},
    {machine::hardware::DeviceType::REF, "Reference Rasterizer", 0x0000A551, 0x003001B1, 0x700},
    {machine::hardware::DeviceType::NULLDEV, "Null device", 0, 0, 0x700},
};

void expect_device(const machine::hardware::Device& d, const DeviceCase& c) {
  EXPECT_EQ(d.type, c.type) << c.name;
  EXPECT_EQ(d.name, c.name);
  EXPECT_EQ(d.dev_caps, c.dev_caps) << c.name;
  EXPECT_EQ(d.raster_caps, c.raster_caps) << c.name;
  EXPECT_EQ(d.render_depths, c.render_depths) << c.name;
  EXPECT_EQ(d.zbuffer_depths, 0x700u) << c.name;
}

TEST(DefaultMachine, DevicesReportTheirCapsAsNumbers) {
  const machine::hardware::Machine m = machine::hardware::default_machine();
  ASSERT_EQ(m.drivers.size(), 1u);
  const machine::hardware::Driver& drv = m.drivers[0];
  EXPECT_EQ(drv.caps, 0x24000241u);   // 3D, blt, stretch, colour fill, clip
  EXPECT_EQ(drv.caps2, 0x00480000u);  // renders windowed, flips without vsync
  ASSERT_EQ(drv.devices.size(), std::size(kDefaultDevices));
  for (size_t i = 0; i < std::size(kDefaultDevices); ++i) expect_device(drv.devices[i], kDefaultDevices[i]);
}

TEST(DefaultMachine, TnlHalAddsHardwareTransformToTheCard) {
  machine::hardware::Machine m;
  std::string error;
  ASSERT_TRUE(machine::hardware::parse_machine(R"({"drivers": [{"devices": ["TNLHAL"]}]})", &m, &error)) << error;
  ASSERT_EQ(m.drivers.size(), 1u);
  ASSERT_EQ(m.drivers[0].devices.size(), 1u);
  expect_device(m.drivers[0].devices[0],
                {machine::hardware::DeviceType::TNLHAL, "Direct3D T&L HAL", 0x0009AFF1, 0x003001B1, 0x500});
}

}  // namespace
