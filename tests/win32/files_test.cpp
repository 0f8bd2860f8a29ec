// Windows paths mapped onto Linux files, as the framework builds them.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fixture.h"

namespace {

// A tree of its own for each test and process: ctest runs the tests of this file side by side.
std::string make_tree() {
  std::string root = ::testing::TempDir() + "w32paths-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                     std::to_string(getpid());
  std::string cmd = "rm -rf " + root + " && mkdir -p " + root + "/shots " + root +
                    "/Textures && touch " + root + "/Textures/Leaf.bmp " + root + "/Textures/tLeaf.bmp";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return root;
}

bool exists(const std::string& p) {
  struct stat s;
  return stat(p.c_str(), &s) == 0;
}

std::string upper(std::string s) {
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

}  // namespace

TEST_F(Win32Test, MapsWindowsPathsToExistingFilesWithoutRegardToCase) {
  std::string root = make_tree();
  struct Case {
    std::string windows, linux_path;
  } cases[] = {
      {root + "\\Textures\\Leaf.bmp", root + "/Textures/Leaf.bmp"},
      {upper(root) + "\\TEXTURES\\LEAF.BMP", root + "/Textures/Leaf.bmp"},
      {root + "\\textures\\tleaf.bmp", root + "/Textures/tLeaf.bmp"},
      // Not there yet: the missing part is kept as written.
      {upper(root) + "\\SHOTS\\Screen00.bmp", root + "/shots/Screen00.bmp"},
      {root + "/textures/new/Deep.bmp", root + "/Textures/new/Deep.bmp"},
      {"C:" + root + "\\Textures", root + "/Textures"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::host::map_path(c.windows.c_str()), c.linux_path) << c.windows;
  EXPECT_EQ(win32::host::map_path(""), "");
  EXPECT_EQ(win32::host::map_path(nullptr), "");
}

TEST_F(Win32Test, CaptureDirectoryUpperCasedWithBackslashWritesIntoTheRealFolder) {
  std::string root = make_tree();
  // CAPTURE_DIR=<root>/shots, upper-cased and given a backslash, then the file name.
  std::string path = upper(root + "/shots") + "\\" + "Screen00.bmp";
  FILE* f = win32::host::open_file(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(win32::host::write_file("BM", 1, 2, f), 2u);
  ASSERT_EQ(win32::host::close_file(f), 0);
  EXPECT_TRUE(exists(root + "/shots/Screen00.bmp"));
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(exists(root + "/shots/Screen00.bmp"));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // A directory that does not exist is not created: the open fails.
  EXPECT_EQ(win32::host::open_file((root + "\\nodir\\Screen00.bmp").c_str(), "wb"), nullptr);
}

TEST_F(Win32Test, FileSeamFaults) {
  std::string root = make_tree();
  std::string path = root + "\\shots\\x.bin";
  machine::fault::Rule r;
  r.op = "fwrite";
  r.result = 1;
  ASSERT_TRUE(machine::fault::arm(r));
  FILE* f = win32::host::open_file(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(win32::host::write_file("abc", 1, 3, f), 0u);
  EXPECT_EQ(win32::host::write_file("abc", 1, 3, f), 3u);
  r.op = "fclose";
  r.result = 1;
  ASSERT_TRUE(machine::fault::arm(r));
  EXPECT_EQ(win32::host::close_file(f), EOF);  // reported failure, stream still released
  r.op = "DeleteFileA";
  r.result = 1;
  ASSERT_TRUE(machine::fault::arm(r));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_TRUE(exists(root + "/shots/x.bin"));
}
