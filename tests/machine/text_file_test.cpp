// The files that steer a run are read whole but never past a limit, and never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/text_file.h"

namespace {

namespace fs = std::filesystem;
using machine::ReadResult;

// The process id in the name keeps concurrent runs apart. The path member is initialised before
// the constructor body runs, so the directory can be created from it there.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tf_text_file_" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(TextFile, ReadWholeUpToTheLimit) {
  TempDir dir;
  std::ofstream(dir.path / "16") << std::string(16, 'a');
  std::ofstream(dir.path / "17") << std::string(17, 'a');
  // Nothing opens this fifo for writing, so an ordinary blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    ReadResult want;
    size_t size;
  } cases[] = {
      {(dir.path / "16").string(), ReadResult::OK, 16},
      {(dir.path / "17").string(), ReadResult::TOO_LARGE, 0},
      {"/dev/zero", ReadResult::TOO_LARGE, 0},  // never ends: refused at the limit
      {(dir.path / "fifo").string(), ReadResult::OK, 0},  // no writer: empty, not waited on
      {dir.path.string(), ReadResult::CANNOT_READ, 0},
      {(dir.path / "missing").string(), ReadResult::CANNOT_READ, 0},
  };
  for (const Case& c : cases) {
    // A marker rather than an empty string, so that a refused read which clears or partly fills
    // the output shows up.
    std::string text = "untouched";
    // The limit of 16 is inclusive: 16 bytes are read, 17 are refused.
    EXPECT_EQ(machine::read_text_file(c.path, &text, 16), c.want) << c.path;
    if (c.want == ReadResult::OK) EXPECT_EQ(text.size(), c.size) << c.path;
    else EXPECT_EQ(text, "untouched") << c.path;
  }
}

TEST(TextFile, EndlessProfileIsRefusedWithItsSize) {
  // No limit is passed here, so the 4 MB in the message is the loader's own.
  machine::reset();
  std::string error;
  EXPECT_FALSE(machine::load_profile_file("/dev/zero", &error));
  EXPECT_EQ(error, "machine profile /dev/zero is larger than 4 MB");
}

}  // namespace
