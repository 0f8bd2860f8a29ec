// The real binary's run ends whatever happens to it: signals end it in order (a second one at
// once), a killed run's temporaries go with the next run, and a run that can no longer draw
// still reaches its frame limit or its close.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

constexpr int AUTOKILL_STATUS = 555 & 0xFF;
const char* const END = "D3DTrellin : End of program\n";

// ---- signals --------------------------------------------------------------------------------

struct SignalCase {
  const char* name;
  int sig;
};

class Signals : public testing::TestWithParam<SignalCase> {};

// The run goes on without a frame limit until the signal: then the usual end, exit 0, the
// captures whole and the log's copy in place.
TEST_P(Signals, EndTheRunAsTheCloseBoxWould) {
  const fs::path dir = fresh_dir();
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_LOG=log.txt", "CAPTURE=3");
  ASSERT_TRUE(wait_for_text(c.err(), "Screen capture successful", 30)) << slurp(c.err());
  kill(c.pid, GetParam().sig);
  int status = finish(c, 20);
  const std::string err = slurp(c.err());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_TRUE(ends_with(err, END)) << err;
  EXPECT_TRUE(ends_with(slurp(dir / "log.txt"), END));
  EXPECT_EQ(read_bmp(dir / "Screen00.bmp").file_size, 921654u);
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ending, Signals,
                         testing::Values(SignalCase{"TERM", SIGTERM}, SignalCase{"INT", SIGINT},
                                         SignalCase{"HUP", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// A signal that arrives while a capture is being written (its temporary has just appeared):
// the capture is finished and put in place before the run ends.
TEST(Ending, SignalDuringACaptureLetsItFinish) {
  const fs::path dir = fresh_dir();
  write_file(dir / "uhd.json", R"({"desktop": {"width": 3840, "height": 2160, "bpp": 32}})");
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_MACHINE=uhd.json",
                  "RGBDEVICE FULLSCREEN WIDTH=3840 HEIGHT=2160 BPP=32 BUFFER=2 CAPTURE=1");
  bool sent = false;
  alignas(inotify_event) char buffer[4096];
  while (!sent) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n && !sent; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && std::string(e->name).rfind("~Screen00", 0) == 0) sent = kill(c.pid, SIGTERM) == 0;
    }
  }
  close(watch);
  ASSERT_TRUE(sent);
  int status = finish(c, 60);
  const std::string err = slurp(c.err());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_EQ(read_bmp(dir / "Screen00.bmp").file_size, 54 + 3840u * 3 * 2160);
  EXPECT_TRUE(ends_with(err, END)) << err;
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// Two signals that arrive together: the first asks for the end, the second ends the process
// at once, and what was written so far of the log is still put in place.
TEST(Ending, SecondSignalWhileEndingEndsAtOnce) {
  const fs::path dir = fresh_dir();
  Child c = start(dir, std::string(HEADLESS) + " TABLEFOG_LOG=log.txt", "");
  ASSERT_TRUE(wait_for_text(c.err(), "Initialising D3D", 30)) << slurp(c.err());
  kill(c.pid, SIGSTOP);
  kill(c.pid, SIGTERM);
  kill(c.pid, SIGINT);
  kill(c.pid, SIGCONT);
  int status = finish(c, 20);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << "\n" << slurp(c.err());
  EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << WTERMSIG(status);
  EXPECT_EQ(slurp(c.err()).find(END), std::string::npos);
  EXPECT_NE(slurp(dir / "log.txt").find("Initialising D3D"), std::string::npos);
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// A killed run cannot clean up: the next run that writes into the folder removes the
// temporaries of processes that no longer exist, and nothing else.
TEST(Ending, TemporariesOfDeadProcessesAreRemovedByTheNextRun) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const fs::path dir = fresh_dir();
  const std::string stale = "~Screen00.bmp." + std::to_string(dead) + "-0.tmp";
  const std::string alive = "~Screen00.bmp." + std::to_string(getpid()) + "-0.tmp";
  for (const std::string& name : {stale, alive, std::string("~notes.tmp"), std::string("~Screen00.tmp")})
    write_file(dir / name, "partial");
  Child c = start(dir, HEADLESS, "CAPTURE_DIR=" + dir.string() + " CAPTURE=1 AUTOKILL_TIME=2");
  ASSERT_EQ(finish(c, 60), AUTOKILL_STATUS << 8) << slurp(c.err());
  EXPECT_FALSE(fs::exists(dir / stale));
  EXPECT_TRUE(fs::exists(dir / alive));
  EXPECT_TRUE(fs::exists(dir / "~notes.tmp"));
  EXPECT_TRUE(fs::exists(dir / "~Screen00.tmp"));
  EXPECT_EQ(read_bmp(dir / "Screen00.bmp").file_size, 921654u);
}

// ---- runs that stop drawing -------------------------------------------------------------------

struct StuckCase {
  const char* name;
  const char* script;
  const char* profile;  // JSON, or ""
  const char* args;
  int exit_status;
};

class Stuck : public testing::TestWithParam<StuckCase> {};

// A script that leaves the program unable to draw still ends: the frame limit counts the frame
// periods that pass, and a wait for the cooperative level keeps handling messages.
TEST_P(Stuck, RunsStillEnd) {
  const StuckCase& s = GetParam();
  const fs::path dir = fresh_dir();
  write_file(dir / "input.txt", s.script);
  std::string env = std::string(HEADLESS) + " TABLEFOG_INPUT=input.txt";
  if (*s.profile) {
    write_file(dir / "machine.json", s.profile);
    env += " TABLEFOG_MACHINE=machine.json";
  }
  Child c = start(dir, env, s.args);
  int status = finish(c, 30);
  const std::string err = slurp(c.err());
  ASSERT_NE(status, -1) << "the run never ended\n" << err;
  EXPECT_EQ(status, s.exit_status << 8) << err;
  EXPECT_TRUE(ends_with(err, END)) << err;
}

const char* const NO_LEVEL =
    R"({"faults": [{"op": "TestCooperativeLevel", "nth": 1, "times": -1, "result": "0x80004005"}]})";

INSTANTIATE_TEST_SUITE_P(
    Scripts, Stuck,
    testing::Values(
        StuckCase{"Inactive", "5 deactivate\n", "", "AUTOKILL_TIME=30", AUTOKILL_STATUS},
        StuckCase{"Minimised", "5 minimise\n", "", "AUTOKILL_TIME=30", AUTOKILL_STATUS},
        StuckCase{"NoCooperativeLevelAutoKill", "5 display 800 600 32\n", NO_LEVEL, "AUTOKILL_TIME=30",
                  AUTOKILL_STATUS},
        StuckCase{"NoCooperativeLevelClosed", "5 display 800 600 32\n6 close\n", NO_LEVEL, "", 0}),
    [](const testing::TestParamInfo<StuckCase>& i) { return std::string(i.param.name); });

}  // namespace
