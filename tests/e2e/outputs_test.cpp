// The debugging outputs of the real binary (the TABLEFOG_LOG copy and the frames saved by the
// headless backend) fail loudly: a file that cannot be written is reported once on stderr, a
// frame cut short is removed, and the run itself goes on to its normal end.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

constexpr int AUTOKILL_STATUS = 555 & 0xFF;
const char* const END = "D3DTrellin : End of program\n";

struct Outcome {
  int status = -1;
  std::string err;  // stderr: the debugger output and the host's own messages
  fs::path dir;
};

// Runs tablefog headless for a few frames in a fresh directory; shell_prefix runs first in the
// same shell (limits, traps), env is added to the environment.
Outcome run_with(const std::string& env, const std::string& shell_prefix = "") {
  Outcome o;
  o.dir = fresh_dir();
  std::string cmd = "cd '" + o.dir.string() + "' && " + shell_prefix +
                    " env TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off " + env + " '" TABLEFOG_BIN
                    "' AUTOKILL_TIME=3 >/dev/null 2>'" + (o.dir / "stderr.txt").string() + "'";
  int s = std::system(cmd.c_str());
  o.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  o.err = slurp(o.dir / "stderr.txt");
  return o;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DebugOutputs, FramesIntoAMissingFolderAreReportedOnce) {
  const fs::path folder = fresh_dir() / "missing";
  Outcome o = run_with("TABLEFOG_HEADLESS_FRAMES='" + folder.string() + "'");
  EXPECT_EQ(o.status, AUTOKILL_STATUS) << o.err;
  EXPECT_EQ(count(o.err, "tablefog: cannot write frame " + folder.string() +
                             "/frame00000.bmp (No such file or directory); no more frames are saved\n"),
            1u)
      << o.err;
  EXPECT_EQ(count(o.err, "tablefog: cannot write frame"), 1u) << o.err;
  EXPECT_NE(o.err.find(END), std::string::npos) << o.err;
}

// Files limited to 500 blocks (256 or 512 KB as the shell counts them), short of one 640 x 480
// frame (921,654 bytes): the first frame is cut short as on a full disk. It is removed, and
// nothing more is written.
TEST(DebugOutputs, FrameCutShortIsRemoved) {
  const fs::path folder = fresh_dir();
  Outcome o = run_with("TABLEFOG_HEADLESS_FRAMES='" + folder.string() + "'",
                       "trap '' XFSZ; ulimit -f 500;");
  EXPECT_EQ(o.status, AUTOKILL_STATUS) << o.err;
  EXPECT_EQ(count(o.err, "tablefog: cannot write frame " + folder.string() +
                             "/frame00000.bmp (File too large); it is removed and no more frames "
                             "are saved\n"),
            1u)
      << o.err;
  EXPECT_TRUE(fs::is_empty(folder)) << "a frame file was left behind";
  EXPECT_NE(o.err.find(END), std::string::npos) << o.err;
}

TEST(DebugOutputs, LogOnAFullDiskIsReportedOnce) {
  Outcome o = run_with("TABLEFOG_LOG=/dev/full");
  EXPECT_EQ(o.status, AUTOKILL_STATUS) << o.err;
  EXPECT_EQ(count(o.err, "tablefog: cannot write TABLEFOG_LOG file /dev/full (No space left on "
                         "device); the copy ends here\n"),
            1u)
      << o.err;
  EXPECT_EQ(count(o.err, "TABLEFOG_LOG"), 1u) << o.err;
  EXPECT_NE(o.err.find(END), std::string::npos) << o.err;
}

}  // namespace
