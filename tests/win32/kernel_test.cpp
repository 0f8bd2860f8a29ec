// Debugger output, version, registry and the performance counter.
#include "fixture.h"

// Three calls are joined with nothing put between them: the text without a line end stays as it
// is, and the null pointer adds nothing. The comparison is on the whole string, so an added
// newline or prefix would fail it.
TEST_F(Win32Test, DebugOutputIsRecordedByteForByte) {
  OutputDebugStringA("D3DTrellin : End of program\n");
  OutputDebugStringA("no line end");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(win32::observe::debug_output(), "D3DTrellin : End of program\nno line end");
  win32::observe::clear_debug_output();
  EXPECT_EQ(win32::observe::debug_output(), "");
}

TEST_F(Win32Test, VersionComesFromTheProfile) {
  OSVERSIONINFOA v{};
  EXPECT_FALSE(GetVersionExA(&v));  // size not filled in
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_GE(v.dwMajorVersion, 4u);
  // The profile is loaded after a successful call, so this also shows that the version is looked
  // up afresh on each call. The size set in v earlier still holds for the second read.
  ASSERT_TRUE(machine::load_profile_text(R"({"os": {"major": 3, "minor": 51, "platform": 2}})", nullptr));
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 3u);
  EXPECT_EQ(v.dwMinorVersion, 51u);
  EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
}

TEST_F(Win32Test, RegistryReadsProfileValues) {
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                          KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);  // none by default
  ASSERT_TRUE(machine::load_profile_text(
      R"({"registry": {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows": {"CSDVersion": 768}}})",
      nullptr));
  // The path is spelt SYSTEM here and System in the profile, so key lookup has to ignore case.
  // Value names do too, as the csdversion query below shows.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Windows", 0,
                          KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  // Two bytes cannot hold a DWORD, so the first query fails but writes the needed 4 into size. The
  // retry passes the same variable and now succeeds.
  DWORD type = 0, value = 0, size = 2;
  EXPECT_EQ(RegQueryValueExA(key, "CSDVersion", nullptr, &type, (LPBYTE)&value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueExA(key, "csdversion", nullptr, &type, (LPBYTE)&value, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(value, 768u);
  EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, &type, (LPBYTE)&value, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, PerformanceCounterFollowsTheFakeClock) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  DWORD t0 = GetTickCount();
  // Sleep moves the fake clock instead of waiting, so the differences can be compared exactly:
  // 2000 ms is two seconds, which is 2 * f counter steps and 2000 ticks.
  Sleep(2000);
  QueryPerformanceCounter(&b);
  EXPECT_EQ(b.QuadPart - a.QuadPart, 2 * f.QuadPart);
  EXPECT_EQ(GetTickCount() - t0, 2000u);
  // A frequency of zero in the profile stands for a machine without the counter: the query fails
  // and also overwrites the earlier frequency in f with 0.
  ASSERT_TRUE(machine::load_profile_text(R"({"os": {"performance_frequency": 0}})", nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 0);
}
