#include "printers/usb_sysfs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_dir.hpp"

namespace mesalo::printers {
namespace {

TEST(UsbSysfs, FolderNamesFollowTheKernelsPortPath) {
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> one{4};
  const std::vector<std::uint8_t> hub{1, 3, 2};
  EXPECT_EQ(usb_sysfs_name(1, none), "usb1");
  EXPECT_EQ(usb_sysfs_name(3, one), "3-4");
  EXPECT_EQ(usb_sysfs_name(2, hub), "2-1.3.2");
}

TEST(UsbSysfs, TextsAreReadFromTheDeviceFolder) {
  testing::TempDir root;
  auto write = [&](const std::string& folder, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(root.path() / folder);
    std::ofstream(root.path() / folder / file, std::ios::binary) << text;
  };
  write("1-2", "manufacturer", "EPSON\n");
  write("1-2", "product", "Impressora Térmica TM-T20\n");
  write("1-3", "product", "\n");  // an empty text, and no manufacturer at all
  std::filesystem::create_directories(root.path() / "1-4");

  auto full = read_usb_sysfs_texts(root.path() / "1-2");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->manufacturer, "EPSON");
  EXPECT_EQ(full->product, "Impressora Térmica TM-T20");  // UTF-8 kept as the kernel wrote it

  auto partial = read_usb_sysfs_texts(root.path() / "1-3");
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->manufacturer, std::nullopt);
  EXPECT_EQ(partial->product, std::nullopt);

  auto bare = read_usb_sysfs_texts(root.path() / "1-4");
  ASSERT_TRUE(bare.has_value());  // the kernel knows the device: no need to open it
  EXPECT_EQ(bare->product, std::nullopt);

  EXPECT_EQ(read_usb_sysfs_texts(root.path() / "9-9"), std::nullopt);  // no copy: ask the device
}

}  // namespace
}  // namespace mesalo::printers
