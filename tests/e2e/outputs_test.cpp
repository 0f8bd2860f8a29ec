// The files the real binary writes (captures, the TABLEFOG_LOG copy, the frames saved by the
// headless backend) are whole or absent: a file that cannot be written is reported once on
// stderr, one cut short is removed, a FIFO is never waited on, a name another program takes
// is left to it, and the run itself goes on to its normal end.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A device is not a regular file: the copy is refused at once, said once, and the run goes on.
TEST(DebugOutputs, LogOnADeviceIsRefusedOnce) {
  Outcome o = run_with("TABLEFOG_LOG=/dev/full");
  EXPECT_EQ(o.status, AUTOKILL_STATUS) << o.err;
  EXPECT_EQ(count(o.err, "tablefog: cannot write TABLEFOG_LOG file /dev/full (not a regular file)\n"), 1u)
      << o.err;
  EXPECT_EQ(count(o.err, "TABLEFOG_LOG"), 1u) << o.err;
  EXPECT_NE(o.err.find(END), std::string::npos) << o.err;
}

// ---- the capture folder -----------------------------------------------------------------------

// One line on stderr says where each capture went, with the folder's real name.
TEST(Captures, StderrGivesTheFullPath) {
  const fs::path dir = fresh_dir();
  Child c = start(dir, HEADLESS, "CAPTURE=1 AUTOKILL_TIME=2");
  ASSERT_EQ(finish(c, 60), AUTOKILL_STATUS << 8);
  const std::string err = slurp(c.err());
  EXPECT_EQ(count(err, "tablefog: screen capture saved as " + fs::canonical(dir).string() + "/Screen00.bmp\n"), 1u) << err;
  EXPECT_EQ(count(err, "D3DTrellin : Saving Screen00.bmp\n"), 1u) << err;
}

// Two runs capture five times each into one folder, at once, at two sizes: ten whole files.
TEST(Captures, TwoRunsIntoOneFolderLoseNothing) {
  const fs::path dir = fresh_dir();
  write_file(dir / "input.txt", "2 key F12\n4 key F12\n6 key F12\n8 key F12\n10 key F12\n");
  const std::string env = std::string(HEADLESS) + " TABLEFOG_INPUT=input.txt";
  const fs::path a = fresh_dir(), b = fresh_dir();
  fs::copy(dir / "input.txt", a / "input.txt");
  fs::copy(dir / "input.txt", b / "input.txt");
  Child ca = start(a, env, "CAPTURE_DIR=" + dir.string() + " WIDTH=320 HEIGHT=240 AUTOKILL_TIME=12");
  Child cb = start(b, env, "CAPTURE_DIR=" + dir.string() + " WIDTH=400 HEIGHT=300 AUTOKILL_TIME=12");
  ASSERT_EQ(finish(ca, 60), AUTOKILL_STATUS << 8) << slurp(ca.err());
  ASSERT_EQ(finish(cb, 60), AUTOKILL_STATUS << 8) << slurp(cb.err());
  EXPECT_EQ(count(slurp(ca.err()), "Screen capture successful"), 5u);
  EXPECT_EQ(count(slurp(cb.err()), "Screen capture successful"), 5u);
  int small = 0, large = 0;
  for (int n = 0; n < 10; ++n) {
    Image img = read_bmp(dir / ("Screen0" + std::to_string(n) + ".bmp"));
    SCOPED_TRACE(n);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img.file_size, 54 + size_t((img.width * 3 + 3) & ~3) * img.height);
    small += img.width == 320 && img.height == 240;
    large += img.width == 400 && img.height == 300;
  }
  EXPECT_EQ(small, 5);
  EXPECT_EQ(large, 5);
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// A temporary another process is writing (the old shared name, or one of our pattern with a
// live process's number) is never taken over: the capture writes its own.
TEST(Captures, AnotherProcessesTemporaryIsNotShared) {
  const fs::path dir = fresh_dir();
  const std::string live = "~Screen00.bmp." + std::to_string(getpid()) + "-0.tmp";
  for (const std::string& name : {std::string("~Screen00.tmp"), live}) write_file(dir / name, "theirs");
  Child c = start(dir, HEADLESS, "CAPTURE=1 AUTOKILL_TIME=2");
  ASSERT_EQ(finish(c, 60), AUTOKILL_STATUS << 8) << slurp(c.err());
  EXPECT_EQ(slurp(dir / "~Screen00.tmp"), "theirs");
  EXPECT_EQ(slurp(dir / live), "theirs");
  EXPECT_EQ(read_bmp(dir / "Screen00.bmp").file_size, 921654u);
}

// Another program creates Screen00.bmp while the capture is being written: its file stays, and
// the capture takes the next free name.
TEST(Captures, ANameTakenWhileWritingIsLeftAlone) {
  const fs::path dir = fresh_dir();
  write_file(dir / "uhd.json", R"({"desktop": {"width": 3840, "height": 2160, "bpp": 32}})");
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_MACHINE=uhd.json",
                  "RGBDEVICE FULLSCREEN WIDTH=3840 HEIGHT=2160 BPP=32 BUFFER=2 CAPTURE=1 AUTOKILL_TIME=2");
  // The first file that appears with the capture's name in it is its temporary.
  bool taken = false;
  alignas(inotify_event) char buffer[4096];
  while (!taken) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && std::string(e->name).rfind("~Screen00", 0) == 0) {
        int fd = open((dir / "Screen00.bmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        taken = fd >= 0 && write(fd, "theirs", 6) == 6;
        close(fd);
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  ASSERT_TRUE(taken);
  ASSERT_EQ(finish(c, 120), AUTOKILL_STATUS << 8) << slurp(c.err());
  const std::string err = slurp(c.err());
  EXPECT_EQ(slurp(dir / "Screen00.bmp"), "theirs");
  EXPECT_EQ(read_bmp(dir / "Screen01.bmp").file_size, 54 + 3840u * 3 * 2160);
  EXPECT_NE(err.find("D3DTrellin : Saving Screen01.bmp\n"), std::string::npos) << err;
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// ---- FIFOs ------------------------------------------------------------------------------------

struct FifoCase {
  const char* name;
  const char* fifo;      // made in the run's folder
  const char* env;       // added to the environment
  const char* said;      // on stderr, once
};

class Fifos : public testing::TestWithParam<FifoCase> {};

// A FIFO where a file is to be written is refused or skipped, never waited on.
TEST_P(Fifos, AreNeverWaitedOn) {
  const FifoCase& f = GetParam();
  const fs::path dir = fresh_dir();
  fs::create_directory(dir / "frames");
  ASSERT_EQ(mkfifo((dir / f.fifo).c_str(), 0644), 0);
  Child c = start(dir, std::string(HEADLESS) + " " + f.env, "CAPTURE=1 AUTOKILL_TIME=3");
  ASSERT_EQ(finish(c, 30), AUTOKILL_STATUS << 8) << "the run hung or failed\n" << slurp(c.err());
  const std::string err = slurp(c.err());
  EXPECT_EQ(count(err, f.said), 1u) << err;
  EXPECT_TRUE(ends_with(err, END)) << err;
  struct stat st;
  ASSERT_EQ(lstat((dir / f.fifo).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Fifos,
    testing::Values(
        FifoCase{"Capture", "Screen00.bmp", "", "tablefog: screen capture saved as "},
        FifoCase{"Log", "log.txt", "TABLEFOG_LOG=log.txt",
                 "tablefog: cannot write TABLEFOG_LOG file log.txt (not a regular file)\n"},
        FifoCase{"Frame", "frames/frame00000.bmp", "TABLEFOG_HEADLESS_FRAMES=frames",
                 "tablefog: cannot write frame frames/frame00000.bmp (not a regular file); no more "
                 "frames are saved\n"}),
    [](const testing::TestParamInfo<FifoCase>& i) { return std::string(i.param.name); });

// ---- size limits ------------------------------------------------------------------------------

// Under a file-size limit the write fails and is said; the process is not killed. Frames:
// 500 blocks are short of one 640 x 480 frame (921,654 bytes).
TEST(Limits, FrameOverTheSizeLimitIsSaidNotKilled) {
  const fs::path dir = fresh_dir();
  fs::create_directory(dir / "frames");
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_HEADLESS_FRAMES=frames", "AUTOKILL_TIME=3",
                  "ulimit -f 500;");
  int status = finish(c, 30);
  const std::string err = slurp(c.err());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), AUTOKILL_STATUS);
  EXPECT_EQ(count(err, "tablefog: cannot write frame frames/frame00000.bmp (File too large); it is "
                       "removed and no more frames are saved\n"),
            1u)
      << err;
  EXPECT_TRUE(fs::is_empty(dir / "frames"));
}

// The log's copy under a limit of one block: said once, cut back to whole lines, in place.
TEST(Limits, LogOverTheSizeLimitKeepsItsWholeLines) {
  const fs::path dir = fresh_dir();
  std::string tabs;  // a status line each: the log grows past the limit
  for (int frame = 1; frame <= 30; ++frame) tabs += std::to_string(frame) + " key TAB\n";
  write_file(dir / "input.txt", tabs);
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_LOG=log.txt TABLEFOG_INPUT=input.txt",
                  "AUTOKILL_TIME=35", "ulimit -f 1;");
  int status = finish(c, 30);
  const std::string err = slurp(c.err());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), AUTOKILL_STATUS);
  EXPECT_EQ(count(err, "tablefog: cannot write TABLEFOG_LOG file log.txt (File too large); the copy "
                       "ends here\n"),
            1u)
      << err;
  const std::string log = slurp(dir / "log.txt");
  EXPECT_GT(log.size(), 256u);
  EXPECT_LE(log.size(), 1024u);
  EXPECT_TRUE(ends_with(log, "\n"));
  // stderr also carries the host's own "tablefog: " lines, which the debug output does not.
  std::string said;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("tablefog: ", 0) != 0) said += line + "\n";
  EXPECT_EQ(said.compare(0, log.size(), log), 0) << "the copy is not what the run said first";
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// ---- long paths -------------------------------------------------------------------------------

// A frame folder whose name leaves no room for the frames' names is refused, never cut. The
// folder is made one level at a time: its whole name is longer than the system takes at once.
TEST(Paths, FrameFolderTooLongIsRefused) {
  const fs::path top = fresh_dir();
  std::string deep = top.string();
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string level(200, 'd');
  while (deep.size() < 4085) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    deep += "/" + level;
  }
  const fs::path dir = fresh_dir();
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_HEADLESS_FRAMES='" + deep + "'", "AUTOKILL_TIME=3");
  ASSERT_EQ(finish(c, 60), AUTOKILL_STATUS << 8) << slurp(c.err());
  const std::string err = slurp(c.err());
  EXPECT_EQ(count(err, "tablefog: TABLEFOG_HEADLESS_FRAMES folder name is too long (" +
                           std::to_string(deep.size()) + " characters, at most 4036); no frames are saved\n"),
            1u)
      << err;
  DIR* d = fdopendir(fd);
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 0) << "a frame was written under a cut name";
}

// The log's copy goes in place at the end: over the copy an earlier run left, but not over a
// file another program made while the run went on (the copy then takes the name .1).
TEST(DebugOutputs, LogCopyReplacesAnEarlierOneButNotANewcomer) {
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "an earlier copy" : "a newcomer");
    const fs::path dir = fresh_dir();
    if (earlier) write_file(dir / "log.txt", "an earlier run's copy\n");
    Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_LOG=log.txt", "");
    ASSERT_TRUE(wait_for_text(c.err(), "Initialising D3D", 30)) << slurp(c.err());
    if (!earlier) write_file(dir / "log.txt", "theirs");
    kill(c.pid, SIGTERM);
    ASSERT_EQ(finish(c, 20), 0) << slurp(c.err());
    const std::string err = slurp(c.err());
    const fs::path copy = earlier ? dir / "log.txt" : dir / "log.txt.1";
    EXPECT_TRUE(ends_with(slurp(copy), END)) << err;
    if (!earlier) {
      EXPECT_EQ(slurp(dir / "log.txt"), "theirs");
      EXPECT_EQ(count(err, "tablefog: TABLEFOG_LOG file log.txt appeared meanwhile; the copy is log.txt.1\n"), 1u)
          << err;
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
  }
}

}  // namespace
