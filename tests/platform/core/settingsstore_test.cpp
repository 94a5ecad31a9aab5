#include "settingsstore.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "faultylayer.h"
#include "tempfiles.h"
#include "trace.h"

namespace fs = std::filesystem;
using vant::SettingsStore;

namespace {
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = vant::CreateTempFile(vant::TempFolder(), "settings-");
    dir_ = made->string() + ".d";
    fs::remove(*made);
    file_ = dir_ / "QORA" / "VANTCM.conf";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, file_;
};
}  // namespace

TEST_F(SettingsStoreTest, MissingStoreAnswersNothingAndTheFirstWriteCreatesIt) {
  SettingsStore store(file_);
  EXPECT_FALSE(store.Exists());
  EXPECT_EQ(store.TypeOf("WorkValue007"), SettingsStore::Type::kNone);
  EXPECT_FALSE(store.GetInteger("WorkValue007"));
  ASSERT_TRUE(store.SetInteger("WorkValue007", -42));
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_EQ(store.GetInteger("WorkValue007"), -42);
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(SettingsStoreTest, TypesStayApartAndNamesIgnoreCase) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetString("DefaultPath", "/media/mo"));
  ASSERT_TRUE(store.SetInteger("DeviceType", 3));
  EXPECT_FALSE(store.GetInteger("DefaultPath"));
  EXPECT_FALSE(store.GetString("DeviceType"));
  EXPECT_EQ(store.GetString("defaultpath"), "/media/mo");
  ASSERT_TRUE(store.SetInteger("DEFAULTPATH", 5));  // a write may change the type
  EXPECT_EQ(store.TypeOf("DefaultPath"), SettingsStore::Type::kInteger);
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"DefaultPath", "DeviceType"}));
  ASSERT_TRUE(store.Remove("devicetype"));
  EXPECT_EQ(store.TypeOf("DeviceType"), SettingsStore::Type::kNone);
}

TEST_F(SettingsStoreTest, AnyBytesRoundTrip) {
  SettingsStore store(file_);
  const std::string texts[] = {"", "a=b\\c", "line\nbreak\r\t\x01\x7f", "\x83\x65\x83\x58\x83\x67",
                               "# not a comment"};
  const std::string blob("\x00\xff\x10", 3);
  for (const auto& t : texts) {
    ASSERT_TRUE(store.SetString("Text", t));
    EXPECT_EQ(SettingsStore(file_).GetString("Text"), t);
  }
  ASSERT_TRUE(store.SetBinary("Blob", blob));
  EXPECT_EQ(store.GetBinary("Blob"), blob);
  EXPECT_FALSE(store.GetString("Blob"));
  ASSERT_TRUE(store.SetInteger("Big", INT64_MIN));
  EXPECT_EQ(store.GetInteger("Big"), INT64_MIN);
}

TEST_F(SettingsStoreTest, RefusesBadNamesAndUnwritablePlaces) {
  SettingsStore store(file_);
  for (const char* name : {"", "a=b", "a\nb", "#x"})
    EXPECT_FALSE(store.SetInteger(name, 1)) << name;
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  SettingsStore blocked(dir_ / "file" / "VANTCM.conf");
  EXPECT_FALSE(blocked.SetInteger("A", 1));
}

// A write that the disk does not take is reported, and leaves the value that was there; a rename
// whose folder could not be synced may not survive a power loss, so it counts as failed too.
TEST_F(SettingsStoreTest, AWriteTheDiskRefusesIsReported) {
  using Fault = vant::testing::FaultyLayer;
  struct Case {
    Fault::Op op;
    bool oldValueKept;
  };
  const Case cases[] = {{Fault::kCreateTemp, true},
                        {Fault::kWrite, true},
                        {Fault::kFsync, true},
                        {Fault::kRename, true},
                        {Fault::kSyncFolder, false}};
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetInteger("Volume", 1));
  for (const Case& c : cases) {
    {
      Fault layer(c.op);
      EXPECT_FALSE(store.SetInteger("Volume", 2)) << c.op;
      EXPECT_TRUE(layer.fired) << c.op;
    }
    EXPECT_EQ(store.GetInteger("Volume"), c.oldValueKept ? 1 : 2) << c.op;
    ASSERT_TRUE(store.SetInteger("Volume", 1));
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 2)
        << "the store and its lock only";
  }
}

// A write killed before it replaced the store leaves its new file; the next write removes it, and
// only it: a name of another shape, a live process's file and a link stay.
TEST_F(SettingsStoreTest, AWriteRemovesWhatKilledWritesLeft) {
  // The file layer of a process that ends just before its rename, as a kill would end it.
  struct EndsAtRename : vant::PosixFileLayer {
    int Rename(const fs::path&, const fs::path&, bool) override { ::_exit(0); }
  };
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetInteger("Volume", 1));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static EndsAtRename layer;
    vant::SetFileLayer(&layer);
    store.SetInteger("Volume", 2);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path folder = file_.parent_path();
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  std::set<std::string> left = names();
  left.erase(file_.filename().string());
  left.erase(file_.filename().string() + ".lock");
  ASSERT_EQ(left.size(), 1u) << "the killed write left its new file";

  const std::string ended = std::to_string(child), live = std::to_string(::getpid());
  const std::vector<std::string> theirs = {
      ".VANTCM.conf.AbC123.part", ".VANTCM.conf." + live + ".AbC123.part",
      ".VANTCM.conf." + ended + ".AbC12.part", "VANTCM.conf." + ended + ".AbC123.part",
      ".VANTCM.conf." + ended + ".AbC123.partial"};
  for (const std::string& name : theirs) std::ofstream(folder / name) << "mine";
  fs::create_symlink(file_, folder / (".VANTCM.conf." + ended + ".XyZ789.part"));
  std::set<std::string> expected = names();
  expected.erase(*left.begin());

  ASSERT_TRUE(store.SetInteger("Volume", 3));
  EXPECT_EQ(names(), expected);
  for (const std::string& name : theirs) {
    std::ifstream in(folder / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine") << name;
  }
  EXPECT_EQ(store.GetInteger("Volume"), 3);
}

TEST_F(SettingsStoreTest, DamagedLinesAreSkipped) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "junk\nA=i:12x\nB=s:\\q\nC=b:abc\nD=i:4\n=i:5\nE=z:1\n";
  SettingsStore store(file_);
  EXPECT_EQ(store.Names(), std::vector<std::string>{"D"});
  ASSERT_TRUE(store.SetInteger("F", 6));
  EXPECT_EQ(store.GetInteger("D"), 4);
}

TEST_F(SettingsStoreTest, TwoWritersBothKeepTheirValues) {
  SettingsStore a(file_), b(file_);
  ASSERT_TRUE(a.SetInteger("WorkValue100", 1));
  ASSERT_TRUE(b.SetString("WorkValue111", "viewer"));
  ASSERT_TRUE(a.SetInteger("WorkValue101", 2));
  EXPECT_EQ(b.GetInteger("WorkValue100"), 1);
  EXPECT_EQ(a.GetString("WorkValue111"), "viewer");

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      SettingsStore mine(file_);
      for (int i = 0; i < 25; ++i)
        mine.SetInteger("T" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(a.Names().size(), 3u + 4 * 25);
  // No temporary file is left beside the store.
  int files = 0;
  for (auto& e : fs::directory_iterator(file_.parent_path()))
    files += e.path() != file_ && e.path().extension() != ".lock";
  EXPECT_EQ(files, 0);
}

TEST_F(SettingsStoreTest, KeysMapToFilesUnderTheConfigFolder) {
  const char* old = getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  EXPECT_EQ(SettingsStore::DefaultFile(), dir_ / "QORA" / "VANTCM.conf");
  EXPECT_EQ(SettingsStore::FileForKey("software/QORA/Other"), dir_ / "QORA" / "Other.conf");
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

namespace {
// The file's modification time, and a setter that puts one back.
timespec MTime(const fs::path& p) {
  struct stat st;
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}
void SetMTime(const fs::path& p, timespec t) {
  const timespec times[2] = {t, t};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}
}  // namespace

// The file is read once, for every store of the process, and again when another file took its
// name or its size, modification time or change time changed: bytes changed in place behind a
// kept modification time (as a copy that keeps the times makes them) are seen too.
TEST_F(SettingsStoreTest, TheFileIsReadAgainWhenItChanged) {
  ASSERT_TRUE(SettingsStore(file_).SetInteger("Value", 1));
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 1);
  const timespec stamp = MTime(file_);
  const auto rewrite = [&](char digit) {
    std::string text;
    std::getline(std::ifstream(file_, std::ios::binary), text, '\0');
    text[text.find("=i:") + 3] = digit;
    std::fstream(file_, std::ios::in | std::ios::out | std::ios::binary) << text;
  };
  rewrite('2');
  SetMTime(file_, stamp);
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 2);
  rewrite('5');
  SetMTime(file_, {stamp.tv_sec + 1, stamp.tv_nsec});
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 5);
  rewrite('2');
  SetMTime(file_, {stamp.tv_sec + 1, stamp.tv_nsec});
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 2);
  // Another file under the name, same size and time: read.
  const fs::path other = dir_ / "other.conf";
  fs::copy_file(file_, other);
  std::string text;
  std::getline(std::ifstream(other, std::ios::binary), text, '\0');
  text[text.find("=i:") + 3] = '3';
  std::ofstream(other, std::ios::binary | std::ios::trunc) << text;
  SetMTime(other, {stamp.tv_sec + 1, stamp.tv_nsec});
  fs::rename(other, file_);
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 3);
  // A longer value at the same time: read.
  ASSERT_TRUE(SettingsStore(file_).SetInteger("Value", 40));
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 40);
}

namespace {
// A settings file of exactly `size` bytes holding Value=7, padded with comment lines.
std::string SettingsText(size_t size) {
  std::string text = "Value=i:7\n";
  while (text.size() < size) {
    const size_t line = std::min<size_t>(80, size - text.size());
    text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, '-') + "\n";
  }
  return text;
}
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

// A file larger than any the store writes is refused unread and never written over: it is set
// aside under a name that says why, a warning says the settings are the defaults, and the next
// write starts a new file. What was set aside before stays.
TEST_F(SettingsStoreTest, AFileBeyondTheLimitIsSetAsideNotOverwritten) {
  int setAside = 0;
  for (size_t size : {size_t{100}, SettingsStore::kMaxFileBytes, SettingsStore::kMaxFileBytes + 1,
                      size_t{100} << 20}) {
    SCOPED_TRACE(size);
    const bool refused = size > SettingsStore::kMaxFileBytes;
    const std::string asideName =
        "VANTCM.conf.too-large" + (refused && ++setAside > 1 ? "-" + std::to_string(setAside) : "");
    fs::create_directories(file_.parent_path());
    const std::string text = SettingsText(size);
    ASSERT_EQ(text.size(), size);
    {
      std::ofstream(dir_ / "next", std::ios::binary) << text;
      fs::rename(dir_ / "next", file_);
    }
    vant::TraceCapture trace;
    SettingsStore store(file_);
    EXPECT_EQ(store.GetInteger("Value"), refused ? std::nullopt : std::optional<int64_t>(7));
    EXPECT_EQ(store.Names().size(), refused ? 0u : 1u);
    ASSERT_TRUE(store.SetInteger("Other", 1));
    EXPECT_EQ(store.GetInteger("Other"), 1);
    if (!refused) {
      EXPECT_TRUE(trace.Lines().empty());
      continue;
    }
    EXPECT_LT(fs::file_size(file_), 200u);
    EXPECT_TRUE(Slurp(file_.parent_path() / asideName) == text) << "the refused file, whole";
    ASSERT_EQ(trace.Lines().size(), 1u) << "one warning, at the first read";
    const std::string line = trace.Lines()[0];
    EXPECT_NE(line.find(std::to_string(size) + " bytes"), std::string::npos) << line;
    EXPECT_NE(line.find(asideName + " and"), std::string::npos) << line;
    EXPECT_NE(line.find("the settings are the defaults"), std::string::npos) << line;
  }
  // The second refused file went beside the first, under the next name.
  EXPECT_EQ(fs::file_size(fs::path(file_) += ".too-large"), SettingsStore::kMaxFileBytes + 1);
}

// A refused file that cannot be moved stays in place, and no write replaces it.
TEST_F(SettingsStoreTest, ARefusedFileThatCannotBeSetAsideIsNotWritten) {
  fs::create_directories(file_.parent_path());
  const std::string text = SettingsText(SettingsStore::kMaxFileBytes + 1);
  std::ofstream(file_, std::ios::binary) << text;
  vant::TraceCapture trace;
  using Fault = vant::testing::FaultyLayer;
  SettingsStore store(file_);
  {
    Fault layer(Fault::kRename, 1, "", EROFS);
    EXPECT_EQ(store.GetInteger("Value"), std::nullopt);
  }
  {
    Fault layer(Fault::kRename, 1, "", EROFS);
    EXPECT_FALSE(store.SetInteger("Value", 8));
  }
  EXPECT_TRUE(Slurp(file_) == text);
  ASSERT_FALSE(trace.Lines().empty());
  EXPECT_NE(trace.Lines()[0].find("could not be set aside"), std::string::npos) << trace.Lines()[0];
  // Once it can be moved, the next write does so and keeps its value.
  EXPECT_TRUE(SettingsStore(file_).SetInteger("Value", 8));
  EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 8);
  EXPECT_TRUE(Slurp(fs::path(file_) += ".too-large") == text);
}

// A file under the limit that no settings file can be (it holds a NUL byte: a picture, values
// with a NUL after them, text in UTF-16) is refused as an oversized one is: set aside whole under
// a name that says why, numbered after the first, and the next write starts a new file.
TEST_F(SettingsStoreTest, AFileThatIsNoSettingsFileIsSetAsideNotOverwritten) {
  const std::string contents[] = {
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
      std::string("Value=i:7\nKeep=s:mine\n\0", 23),
      std::string("V\0a\0l\0u\0e\0=\0i\0:\0" "7\0\n\0", 20),
  };
  fs::create_directories(file_.parent_path());
  int n = 0;
  for (const std::string& text : contents) {
    SCOPED_TRACE(n);
    std::ofstream(dir_ / "next", std::ios::binary) << text;
    fs::rename(dir_ / "next", file_);
    vant::TraceCapture trace;
    SettingsStore store(file_);
    EXPECT_EQ(store.GetInteger("Value"), std::nullopt);
    ASSERT_TRUE(store.SetInteger("Volume", 3));
    EXPECT_EQ(store.Names(), std::vector<std::string>{"Volume"});
    const std::string asideName =
        "VANTCM.conf.not-settings" + (++n > 1 ? "-" + std::to_string(n) : "");
    EXPECT_TRUE(Slurp(file_.parent_path() / asideName) == text) << asideName;
    ASSERT_EQ(trace.Lines().size(), 1u);
    const std::string line = trace.Lines()[0];
    EXPECT_NE(line.find("NUL byte"), std::string::npos) << line;
    EXPECT_NE(line.find("set aside as " + asideName + " and"), std::string::npos) << line;
  }
}

// What is not a regular file at the store's name (a folder, a FIFO) is the user's: it is never
// moved nor written over, every write is refused with a warning while it stands, and once it is
// gone the writes go on.
TEST_F(SettingsStoreTest, WhatIsNoRegularFileIsLeftAsItIsAndNoWriteIsMade) {
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"folder",
       [&] {
         fs::create_directory(file_);
         std::ofstream(file_ / "mine") << "mine";
       },
       fs::file_type::directory},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  fs::create_directories(file_.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file_);
    c.make();
    vant::TraceCapture trace;
    SettingsStore store(file_);
    EXPECT_TRUE(store.Names().empty());
    EXPECT_FALSE(store.SetInteger("Volume", 3));
    EXPECT_FALSE(store.Remove("Volume"));
    EXPECT_EQ(fs::symlink_status(file_).type(), c.type);
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 2)
        << "nothing set aside: the " << c.what << " and the lock only";
    if (c.type == fs::file_type::directory) {
      EXPECT_EQ(Slurp(file_ / "mine"), "mine");
    }
    const auto lines = trace.Lines();
    EXPECT_EQ(lines.size(), 3u) << "at the first read and at each write";
    for (const std::string& line : lines) {
      EXPECT_NE(line.find("is not a regular file"), std::string::npos) << line;
      EXPECT_NE(line.find("no setting is written"), std::string::npos) << line;
    }
    fs::remove_all(file_);
    ASSERT_TRUE(store.SetInteger("Volume", 5));
    EXPECT_EQ(store.GetInteger("Volume"), 5);
  }
}

// The programs hear of each refused file, besides stderr: where it was set aside, or that it
// stays and nothing is written; a value refused for its size alone is no refused file.
TEST_F(SettingsStoreTest, TheProgramsHearOfEachRefusedFile) {
  std::vector<SettingsStore::Refused> heard;
  SettingsStore::SetRefusalSink([&](const SettingsStore::Refused& r) { heard.push_back(r); });
  struct Uninstall {
    ~Uninstall() { SettingsStore::SetRefusalSink(nullptr); }
  } uninstall;
  fs::create_directories(file_.parent_path());
  std::ofstream(file_, std::ios::binary) << std::string("A=i:1\n\0", 7);
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetInteger("Volume", 3));
  EXPECT_FALSE(store.SetString("Big", std::string(SettingsStore::kMaxFileBytes, 'a')));
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(store.SetInteger("Volume", 4));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].file, file_);
  EXPECT_EQ(heard[0].aside, fs::path(file_) += ".not-settings");
  EXPECT_NE(heard[0].warning.find("NUL byte"), std::string::npos) << heard[0].warning;
  EXPECT_EQ(heard[1].file, file_);
  EXPECT_TRUE(heard[1].aside.empty());
  EXPECT_NE(heard[1].warning.find("no setting is written"), std::string::npos);
}

namespace {
// The user AsAnotherUser runs as: 65534 when the tests run as root, the test's own otherwise.
uid_t OtherUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t OtherGroup() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

// Runs `body` in a child process as a user who is not root (OtherUser) and gives back its exit
// code, or -1.
int AsAnotherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                             ::setresgid(OtherGroup(), OtherGroup(), OtherGroup()) != 0 ||
                             ::setresuid(OtherUser(), OtherUser(), OtherUser()) != 0))
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
}  // namespace

// A settings file its user cannot open (mode 000, or left owned by root) is refused as an
// oversized one is: set aside as NAME.unreadable when its folder lets it be moved, and the write
// goes on; in a sticky folder of root's it cannot be moved, so no write is made.
TEST_F(SettingsStoreTest, AFileTheUserCannotReadIsSetAsideNotOverwritten) {
  const bool root = ::geteuid() == 0;
  const uid_t user = OtherUser();
  const gid_t group = OtherGroup();
  struct Case {
    const char* what;
    bool rootsFile, rootsFolder;
    mode_t fileMode, folderMode;
    bool setAside;
  };
  const Case cases[] = {
      {"mode 000", false, false, 0000, 0700, true},
      {"root's file", true, false, 0600, 0700, true},
      {"root's file in root's sticky folder", true, true, 0600, 01777, false},
  };
  const std::string text = "Value=i:7\nKeep=s:mine\n";
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms(0755));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root && (c.rootsFile || c.rootsFolder)) continue;  // only root can hand files to root
    const fs::path folder = dir_ / c.what;
    const fs::path file = folder / "VANTCM.conf";
    fs::create_directory(folder);
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(::chown(file.c_str(), c.rootsFile ? 0 : user, c.rootsFile ? 0 : group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.rootsFolder ? 0 : user, c.rootsFolder ? 0 : group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    const int code = AsAnotherUser([&] {
      vant::TraceCapture trace;
      SettingsStore store(file);
      if (store.GetInteger("Value") || !store.Names().empty()) return 1;
      if (store.SetInteger("Other", 1) != c.setAside) return 2;
      if (c.setAside && store.GetInteger("Other") != 1) return 3;
      const auto lines = trace.Lines();
      if (lines.empty() || lines[0].find("cannot be read (") == std::string::npos) return 4;
      const std::string told =
          c.setAside ? "set aside as VANTCM.conf.unreadable and" : "could not be set aside";
      if (lines[0].find(told) == std::string::npos) return 5;
      return 0;
    });
    EXPECT_EQ(code, 0);
    const fs::path aside = folder / "VANTCM.conf.unreadable";
    if (c.setAside) {
      EXPECT_TRUE(Slurp(aside) == text) << "the file, whole";
      EXPECT_EQ(SettingsStore(file).Names(), std::vector<std::string>{"Other"});
    } else {
      EXPECT_FALSE(fs::exists(aside));
      EXPECT_TRUE(Slurp(file) == text) << "the file, untouched";
    }
  }
}

// A value that would take the file over its limit is refused with its reason; the file keeps what
// it held and stays readable.
TEST_F(SettingsStoreTest, AWriteBeyondTheLimitIsRefused) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetInteger("Volume", 5));
  vant::TraceCapture trace;
  EXPECT_FALSE(store.SetString("Big", std::string(1100000, 'a')));
  EXPECT_FALSE(store.SetBinary("Big", std::string(SettingsStore::kMaxFileBytes / 2, 'a')))
      << "hex doubles it";
  EXPECT_EQ(store.GetInteger("Volume"), 5);
  EXPECT_EQ(store.TypeOf("Big"), SettingsStore::Type::kNone);
  ASSERT_EQ(trace.Lines().size(), 2u);
  EXPECT_NE(trace.Lines()[0].find("Big is not written"), std::string::npos) << trace.Lines()[0];
  EXPECT_NE(trace.Lines()[0].find("1048576"), std::string::npos) << trace.Lines()[0];
  // The largest value that fits is written and read back.
  const std::string fits(SettingsStore::kMaxFileBytes - 200, 'b');
  ASSERT_TRUE(store.SetString("Big", fits));
  EXPECT_EQ(store.GetString("Big"), fits);
}

namespace {
// Puts `text` under `file` as a new file (another inode), so that the store reads it afresh.
void PutFile(const fs::path& file, const std::string& text) {
  const fs::path next = fs::path(file) += ".next";
  std::ofstream(next, std::ios::binary) << text;
  fs::rename(next, file);
}
// The names in `folder` besides `file` and its lock.
std::set<std::string> Others(const fs::path& file) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    out.insert(e.path().filename().string());
  out.erase(file.filename().string());
  out.erase(file.filename().string() + ".lock");
  return out;
}
}  // namespace

// A failure that passes (the process out of descriptors, the system out of memory, an I/O error,
// an interrupted call) sets nothing aside: that one read takes the defaults and that one write is
// refused, each with a warning, and the next read finds every value. What is the file's own (its
// mode) still sets it aside.
TEST_F(SettingsStoreTest, APassingFailureLeavesTheFileInPlace) {
  const std::string text = "Value=i:7\nKeep=s:mine\n";
  fs::create_directories(file_.parent_path());

  // Out of descriptors, for real, in a process of its own.
  PutFile(file_, text);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A read of another file first: the sanitizers check each call of the file layer's type
    // once, and the check needs descriptors of its own (a pipe), which the child has none of
    // later.
    const fs::path other = file_.parent_path().parent_path() / "warm" / "other.conf";
    fs::create_directories(other.parent_path());
    PutFile(other, "Other=i:1\n");
    if (SettingsStore(other).GetInteger("Other") != 1) ::_exit(12);
    vant::TraceCapture trace;
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(10);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    if (errno != EMFILE) ::_exit(11);
    SettingsStore store(file_);
    if (store.GetInteger("Value")) ::_exit(1);
    if (store.SetInteger("Other", 1)) ::_exit(2);
    const auto lines = trace.Lines();
    if (lines.size() != 2 || lines[0].find("this read takes the defaults") == std::string::npos ||
        lines[1].find("for now (Too many open files)") == std::string::npos)
      ::_exit(3);
    for (int fd : held) ::close(fd);
    if (store.GetInteger("Value") != 7 || store.GetString("Keep") != "mine") ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Slurp(file_) == text);
  EXPECT_TRUE(Others(file_).empty());

  // The same through the file layer, at each call of the read.
  using Fault = vant::testing::FaultyLayer;
  struct Case {
    Fault::Op op;
    int error;
    bool setAside;
  };
  const Case cases[] = {
      {Fault::kStat, ENOMEM, false}, {Fault::kOpen, EMFILE, false}, {Fault::kOpen, ENFILE, false},
      {Fault::kOpen, ENOMEM, false}, {Fault::kOpen, EIO, false},    {Fault::kOpen, EINTR, false},
      {Fault::kOpen, EAGAIN, false}, {Fault::kFstat, EIO, false},   {Fault::kRead, EIO, false},
      {Fault::kRead, EINTR, false},  {Fault::kOpen, EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::strerror(c.error));
    PutFile(file_, text);
    vant::TraceCapture trace;
    {
      Fault layer(c.op, 1, file_.string(), c.error);
      EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), std::nullopt);
      EXPECT_TRUE(layer.fired);
    }
    ASSERT_FALSE(trace.Lines().empty());
    EXPECT_NE(trace.Lines()[0].find(std::strerror(c.error)), std::string::npos) << trace.Lines()[0];
    if (c.setAside) {
      EXPECT_EQ(Others(file_), std::set<std::string>{"VANTCM.conf.unreadable"});
      EXPECT_TRUE(Slurp(fs::path(file_) += ".unreadable") == text);
      fs::remove(fs::path(file_) += ".unreadable");
      continue;
    }
    {
      Fault layer(c.op, 1, file_.string(), c.error);
      EXPECT_FALSE(SettingsStore(file_).SetInteger("Other", 1));
      EXPECT_TRUE(layer.fired);
    }
    EXPECT_NE(trace.Lines().back().find("this write is refused"), std::string::npos)
        << trace.Lines().back();
    EXPECT_TRUE(Slurp(file_) == text);
    EXPECT_TRUE(Others(file_).empty());
    EXPECT_EQ(SettingsStore(file_).GetInteger("Value"), 7);
  }
}

// Settings in a folder this user cannot write are not saved, and the programs hear of it with the
// folder, when they ask and at each write: whether the folder is there (with or without the
// store's lock from an earlier write) or would have to be made in a folder that cannot be written.
// The file keeps its values.
TEST_F(SettingsStoreTest, AFolderTheUserCannotWriteIsTold) {
  const uid_t user = OtherUser();
  const gid_t group = OtherGroup();
  struct Case {
    const char* what;
    bool lockMade, folderMade;
  };
  const Case cases[] = {
      {"the folder", false, true},
      {"the folder with the lock", true, true},
      {"the folder above", false, false},
  };
  const std::string text = "Value=i:7\n";
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms(0755));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path top = dir_ / c.what;
    const fs::path folder = c.folderMade ? top : top / "QORA";
    const fs::path file = folder / "VANTCM.conf";
    fs::create_directories(folder);
    if (c.folderMade) std::ofstream(file, std::ios::binary) << text;
    if (c.lockMade) std::ofstream(fs::path(file) += ".lock");
    if (!c.folderMade) fs::remove(folder);
    for (const auto& e : fs::recursive_directory_iterator(top))
      ASSERT_EQ(::chown(e.path().c_str(), user, group), 0);
    ASSERT_EQ(::chown(top.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(top.c_str(), 0555), 0);

    const int code = AsAnotherUser([&] {
      std::vector<SettingsStore::Refused> heard;
      SettingsStore::SetRefusalSink([&](const SettingsStore::Refused& r) { heard.push_back(r); });
      SettingsStore store(file);
      if (store.TellIfNotWritable() || heard.size() != 1) return 1;
      if (store.SetInteger("Value", 8) || heard.size() != 2) return 2;
      for (const SettingsStore::Refused& r : heard) {
        if (r.file != file || r.unwritableFolder != top || !r.aside.empty()) return 3;
        if (r.warning.find("cannot be written") == std::string::npos) return 4;
      }
      if (store.GetInteger("Value") != (c.folderMade ? std::optional<int64_t>(7) : std::nullopt))
        return 5;
      return 0;
    });
    EXPECT_EQ(code, 0);
    if (c.folderMade) {
      EXPECT_TRUE(Slurp(file) == text);
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
    ::chmod(top.c_str(), 0755);
  }
}
