// The Windows side of the platform layer's files, environment, time and
// system description, run under Wine.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/os_info.h"
#include "platform/read_file.h"
#include "platform/settings_dir.h"
#include "windows/loaded_library.h"
#include "windows/log_file.h"

namespace tavik::platform {
namespace {

using windows_test::read_shared;
using windows_test::ScratchDirectory;

// A drive root keeps its separator ("C:\\mfe.log" gives "C:\\"), a drive-relative name keeps only
// the drive, a bare name gives "", a UNC path stops at the share, and a doubled separator before
// the name is dropped with it.
TEST(Win32Files, ParentDirectoryKnowsDrivesSharesAndBothSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\logs\\mfe.log", "C:\\logs"},   {"C:/logs/mfe.log", "C:/logs"},
      {"C:\\mfe.log", "C:\\"},             {"C:mfe.log", "C:"},
      {"logs\\day/mfe.log", "logs\\day"},  {"mfe.log", ""},
      {"\\mfe.log", "\\"},                 {"\\\\server\\share\\mfe.log", "\\\\server\\share"},
      {"C:\\logs\\\\mfe.log", "C:\\logs"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_directory(path), parent) << path;
}

TEST(Win32Files, CreatesNestedDirectoriesWithEitherSeparator) {
  ScratchDirectory scratch(L"taviksat-dirs");
  const std::string base = scratch.path().string();
  // One path mixing both separators must be created level by level.
  EXPECT_TRUE(create_directories(base + "\\a/b\\c"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "a" / "b" / "c"));
  EXPECT_TRUE(create_directories(base + "\\a\\b"));  // already there
  EXPECT_TRUE(create_directories("rel\\x"));         // relative to the current directory
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "rel" / "x"));
  // An empty path is expected to count as success, not as an error.
  EXPECT_TRUE(create_directories(""));
  // A file in the way is no directory.
  windows_test::write_text_file(scratch.path() / "file", "x");
  // The call must return false when a regular file stands where a directory is needed.
  EXPECT_FALSE(create_directories(base + "\\file\\sub"));
}

TEST(Win32Files, AppendFileAppendsAndLetsOthersReadWriteAndDelete) {
  ScratchDirectory scratch(L"taviksat-append");
  const auto path = scratch.path() / "log.txt";
  windows_test::write_text_file(path, "old\n");
  AppendFile file = AppendFile::open(path.string());
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write("one\n"));
  EXPECT_EQ(read_shared(path), "old\none\n");
  // Another writer's bytes are not overwritten: each write goes to the end.
  const HANDLE other = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(other, "two\n", 4, &written, nullptr);
  CloseHandle(other);
  EXPECT_TRUE(file.write("three\n"));
  EXPECT_EQ(read_shared(path), "old\none\ntwo\nthree\n");
  // Deleting the file while AppendFile still holds it must succeed, so the open has to share
  // delete access; after close() writes return false.
  EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
  file.close();
  EXPECT_FALSE(file.write("closed"));
  // open does not create a missing parent directory; it fails instead.
  EXPECT_FALSE(AppendFile::open((scratch.path() / "missing" / "x.log").string()).is_open());
}

TEST(Win32Files, AppendFileOpensOnlyAFileOnADisk) {
  ScratchDirectory scratch(L"taviksat-append-kinds");
  // A device would swallow the log, a directory cannot take it.
  EXPECT_FALSE(AppendFile::open("NUL").is_open());
  EXPECT_FALSE(AppendFile::open(scratch.path().string()).is_open());
  // A plain file in the same directory opens, so the refusals above come from the kind of target,
  // not from where it is.
  EXPECT_TRUE(AppendFile::open((scratch.path() / "mfe.log").string()).is_open());
}

TEST(Win32Files, ReadWholeFileReadsBytesAndRefusesDirectoriesAndMissingFiles) {
  ScratchDirectory scratch(L"taviksat-read");
  // Eight bytes holding a two-byte UTF-8 character, CRLF and an embedded NUL must come back byte
  // for byte.
  windows_test::write_text_file(scratch.path() / "mfe-config.ini", std::string("a=\xC3\xA7\r\n\0b", 8));
  const auto bytes = read_whole_file(scratch.path() / "mfe-config.ini", 1024);
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(*bytes, std::string("a=\xC3\xA7\r\n\0b", 8));
  const auto missing = read_whole_file(scratch.path() / "none.ini", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, kovo_base::IoKind::NotFound);
  // A directory must fail too; only the failure is checked here, not its kind.
  EXPECT_FALSE(read_whole_file(scratch.path(), 1024));
  // One byte over the limit is refused before it is read.
  const auto large = read_whole_file(scratch.path() / "mfe-config.ini", 7);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, kovo_base::IoKind::InvalidData);
  // The test expects the current directory to be the scratch directory, as the relative path
  // created earlier also relies on.
  const auto here = current_directory();
  ASSERT_TRUE(here);
  EXPECT_TRUE(std::filesystem::equivalent(*here, scratch.path()));
}

// The settings directory is fixed; the UTC offset only has to exist, and the description must name
// 64-bit x86_64 Windows with a known version.
TEST(Win32System, SettingsDirectoryTimeAndDescription) {
  EXPECT_EQ(settings_directory(), std::filesystem::path("C:/tavik"));
  EXPECT_TRUE(local_utc_offset().has_value());
  const OsInfo info = read_os_info();
  EXPECT_EQ(info.type_name, "Windows");
  EXPECT_NE(info.version, "Unknown");
  EXPECT_EQ(info.bitness, Bitness::X64);
  EXPECT_EQ(info.architecture, "x86_64");
}

}  // namespace
}  // namespace tavik::platform
