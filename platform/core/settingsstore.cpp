#include "settingsstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "filelayer.h"
#include "replacingfile.h"
#include "trace.h"

namespace vant {
namespace {

using Entry = std::pair<std::string, SettingsStore::Value>;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name[0] != '#' && name.find_first_of("=\n\r") == std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string EscapeString(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool UnescapeString(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
               HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::string ToHex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool FromHex(std::string_view s, std::string& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Lines are "name=i:123", "name=s:text" or "name=b:0a1b"; anything else is skipped.
bool ParseLine(std::string_view line, Entry& e) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0 || line.size() < eq + 3 || line[eq + 2] != ':')
    return false;
  e.first = std::string(line.substr(0, eq));
  std::string_view body = line.substr(eq + 3);
  SettingsStore::Value& v = e.second;
  switch (line[eq + 1]) {
    case 'i': {
      std::string text(body);
      if (text.empty()) return false;
      char* end = nullptr;
      errno = 0;
      long long n = std::strtoll(text.c_str(), &end, 10);
      if (*end != '\0' || errno == ERANGE) return false;
      v.type = SettingsStore::Type::kInteger;
      v.integer = n;
      return true;
    }
    case 's':
      v.type = SettingsStore::Type::kString;
      return UnescapeString(body, v.bytes);
    case 'b':
      v.type = SettingsStore::Type::kBinary;
      return FromHex(body, v.bytes);
    default:
      return false;
  }
}

std::vector<Entry> ParseEntries(std::string_view text) {
  std::vector<Entry> entries;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#') continue;
    Entry e;
    if (ParseLine(line, e)) entries.push_back(std::move(e));
  }
  return entries;
}

using Entries = std::shared_ptr<const std::vector<Entry>>;

// A file the store would not read, and why.
struct Refusal {
  enum Why {
    kTooLarge,     // larger than any settings file the store writes
    kUnreadable,   // there, but its mode or its owner keeps this user from reading it
    kNotSettings,  // a file no settings file can be: it holds a NUL byte
    kNotAFile,     // a folder, a FIFO, a device: never moved, never written over
    kPassing,      // this process or the system lacked something for a moment (descriptors,
                   // memory, the disk): only this one access is refused, the file stays
  };
  Why why = kTooLarge;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = 0;    // as far as it was read when it grew while being read
  int error = 0;       // the errno of the call that failed (kUnreadable, kPassing)
  bool fresh = false;  // first seen by this process (not answered from the snapshot)
};

// A settings file as last read, with what tells its contents apart: the file (device and inode),
// its size, its modification time and its change time (which no one can set back, so a file
// rewritten in place with its modification time kept is read again too).
struct Snapshot {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  Entries entries;  // nullptr when the file was refused
  Refusal refusal;  // why it was
};

// The files of every store of this process, each read once and again only when it changed.
std::mutex& SnapshotsLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, Snapshot>& Snapshots() {
  static std::map<std::string, Snapshot> snapshots;
  return snapshots;
}

const Entries& NoEntries() {
  static const Entries none = std::make_shared<const std::vector<Entry>>();
  return none;
}

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// A name that leads to no file: no values, and a write makes the file.
bool LeadsNowhere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// What keeps this user from reading the file itself (its mode, its owner): the file's own, for
// good, so it is set aside. Any other failure (out of descriptors or memory, an I/O error, an
// interrupted call) passes, and a file must not lose its values to it.
bool FilesOwnFault(int error) { return error == EACCES || error == EPERM; }

Entries Passing(Refusal& refusal, int error) {
  refusal = {Refusal::kPassing, 0, 0, 0, error, true};
  return nullptr;
}

// The entries of `file` as it is now: none when nothing is there. A file the store refuses is not
// read (or not parsed): nullptr, with `refusal` saying which file and why. A file that did not
// change since it was last read is answered from then, without a descriptor.
Entries CurrentEntries(const std::filesystem::path& file, Refusal& refusal) {
  FileLayer& files = GetFileLayer();
  struct stat st;
  if (files.Stat(file, st) != 0) {
    // A folder on the way that this user may not search leads nowhere either.
    const int error = errno;
    return LeadsNowhere(error) || error == EACCES ? NoEntries() : Passing(refusal, error);
  }
  std::lock_guard guard(SnapshotsLock());
  Snapshot& snap = Snapshots()[file.string()];
  if (snap.size >= 0 && snap.dev == st.st_dev && snap.ino == st.st_ino && snap.size == st.st_size &&
      snap.mtimeNs == Nanoseconds(st.st_mtim) && snap.ctimeNs == Nanoseconds(st.st_ctim)) {
    refusal = snap.refusal;
    refusal.fresh = false;
    return snap.entries;
  }
  snap = {};  // nothing is answered from it until the file is read to an end
  struct Descriptor {
    FileLayer& files;
    int fd;
    ~Descriptor() {
      if (fd >= 0) files.Close(fd);
    }
  } in{files, S_ISREG(st.st_mode) ? files.Open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY) : -1};
  const int openError = in.fd < 0 ? errno : 0;
  if (S_ISREG(st.st_mode) && in.fd < 0) {
    if (LeadsNowhere(openError)) return NoEntries();  // gone since the stat
    if (!FilesOwnFault(openError)) return Passing(refusal, openError);
  } else if (in.fd >= 0 && files.Fstat(in.fd, st) != 0) {  // the file that is read
    return Passing(refusal, errno);
  }
  Entries entries;
  refusal = {Refusal::kTooLarge, st.st_dev, st.st_ino, st.st_size, 0, true};
  if (!S_ISREG(st.st_mode)) {
    refusal.why = Refusal::kNotAFile;
  } else if (in.fd < 0) {
    refusal.why = Refusal::kUnreadable;
    refusal.error = openError;
  } else if (st.st_size <= static_cast<off_t>(SettingsStore::kMaxFileBytes)) {
    // Read to the end, but never past the limit: a file that grew since the stat is refused too.
    std::string text;
    char block[64 * 1024];
    while (text.size() <= SettingsStore::kMaxFileBytes) {
      const int64_t n = files.ReadAt(in.fd, block, sizeof block, text.size());
      if (n < 0) {
        const int error = errno;
        if (!FilesOwnFault(error)) return Passing(refusal, error);
        refusal.why = Refusal::kUnreadable;
        refusal.error = error;
        break;
      }
      text.append(block, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof block) break;  // the end
    }
    if (refusal.error == 0) {
      if (text.size() > SettingsStore::kMaxFileBytes)
        refusal.size = static_cast<int64_t>(text.size());
      else if (text.find('\0') != std::string::npos)
        refusal.why = Refusal::kNotSettings;
      else
        entries = std::make_shared<const std::vector<Entry>>(ParseEntries(text));
    }
  }
  snap = {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim),
          entries,   refusal};
  return entries;
}

std::string Serialize(const std::vector<Entry>& entries) {
  std::string out =
      "# Settings of the VANT programs: name=type:value (i integer, s string, b hex)\n";
  for (const auto& [name, v] : entries) {
    out += name;
    switch (v.type) {
      case SettingsStore::Type::kInteger:
        out += "=i:" + std::to_string(v.integer);
        break;
      case SettingsStore::Type::kString:
        out += "=s:" + EscapeString(v.bytes);
        break;
      case SettingsStore::Type::kBinary:
        out += "=b:" + ToHex(v.bytes);
        break;
      case SettingsStore::Type::kNone:
        continue;
    }
    out += '\n';
  }
  return out;
}

// Holds an exclusive lock on "<file>.lock" (the file itself is replaced by rename, so it cannot
// carry the lock).
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file) {
    std::string lock = file.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int r = fd_ < 0 ? -1 : 0;
    if (fd_ >= 0) {
      while ((r = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
      }
    }
    if (r != 0) {
      error_ = errno;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }
  // Why it is not held.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// What is wrong with a refused file, for the warning.
std::string WhatIsWrong(const Refusal& refusal) {
  switch (refusal.why) {
    case Refusal::kTooLarge:
      return "holds " + std::to_string(refusal.size) + " bytes, more than the " +
             std::to_string(SettingsStore::kMaxFileBytes) + " a settings file may hold";
    case Refusal::kUnreadable:
      return std::string("cannot be read (") + std::strerror(refusal.error) + ")";
    case Refusal::kNotSettings:
      return "is not a settings file (it holds a NUL byte)";
    case Refusal::kPassing:
      return std::string("cannot be read for now (") + std::strerror(refusal.error) + ")";
    case Refusal::kNotAFile:
      break;
  }
  return "is not a regular file";
}

// The ending of the name a refused file is set aside under; nothing for what is never moved.
const char* AsideEnding(Refusal::Why why) {
  switch (why) {
    case Refusal::kTooLarge:
      return ".too-large";
    case Refusal::kUnreadable:
      return ".unreadable";
    case Refusal::kNotSettings:
      return ".not-settings";
    case Refusal::kNotAFile:
    case Refusal::kPassing:
      break;
  }
  return nullptr;
}

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<const SettingsStore::RefusalSink>& Sink() {
  static std::shared_ptr<const SettingsStore::RefusalSink> sink;
  return sink;
}

// Says why a file was refused, or its folder: on stderr (and the trace), and to the programs' sink.
void Tell(const std::filesystem::path& file, const std::filesystem::path& aside,
          const std::string& warning, const std::filesystem::path& unwritableFolder = {}) {
  Warn(warning);
  std::shared_ptr<const SettingsStore::RefusalSink> sink;
  {
    std::lock_guard guard(SinkLock());
    sink = Sink();
  }
  if (sink) (*sink)({file, aside, warning, unwritableFolder});
}

// A failure that passes: the file stays as it is and only this access is refused.
void WarnPassing(const std::filesystem::path& file, const Refusal& refusal, bool writing) {
  Warn("settings: " + file.string() + " " + WhatIsWrong(refusal) + "; it is left as it is, and " +
       (writing ? "this write is refused" : "this read takes the defaults"));
}

// After a write that could not begin: when what stops it is a folder this user may not write (its
// mode, a read-only disc), the programs are told, since every later write will fail the same way.
// False when the folders could be written.
bool TellIfFolderRefuses(const std::filesystem::path& file) {
  for (std::filesystem::path folder : {file.parent_path(), ReplacedFile(file).parent_path()}) {
    // The folder that would be made, or the one it would be made in.
    std::error_code ec;
    while (!folder.empty() && !std::filesystem::exists(folder, ec) && folder.has_relative_path())
      folder = folder.parent_path();
    if (folder.empty()) folder = ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) continue;
    const int error = errno;
    if (error != EACCES && error != EPERM && error != EROFS) continue;
    Tell(file, {},
         "settings: " + file.string() + " is not written: its folder " + folder.string() +
             " cannot be written (" + std::strerror(error) + "), so no setting is saved",
         folder);
    return true;
  }
  return false;
}

// Moves a refused settings file out of the way under a name that says why
// ("VANTCM.conf.too-large", then "-2", "-3", ... so that nothing set aside before is lost), and
// says so: the user's values are not read, and must not be lost to the next write either. What is
// not a regular file (a folder, a FIFO) is never moved: it is the user's, not the store's. Called
// with the file's lock held, so no other program's write is moved instead. False when the file is
// still in its place.
bool SetAside(const std::filesystem::path& file, const Refusal& refusal) {
  const std::string why = "settings: " + file.string() + " " + WhatIsWrong(refusal) + "; ";
  FileLayer& files = GetFileLayer();
  struct stat now;
  if (files.Stat(file, now) != 0 || now.st_dev != refusal.dev || now.st_ino != refusal.ino)
    return true;  // replaced or moved meanwhile: what is there now is read afresh
  const char* ending = AsideEnding(refusal.why);
  if (!ending) {
    Tell(file, {},
         why + "it is left as it is, so the settings are the defaults and no setting is written");
    return false;
  }
  int error = 0;
  for (int n = 1; n <= 100; ++n) {
    std::filesystem::path aside = file;
    aside += n == 1 ? std::string(ending) : ending + ("-" + std::to_string(n));
    if (vant::SetAside(file, aside) == 0) {
      files.SyncFolder(file.parent_path().empty() ? "." : file.parent_path());
      Tell(file, aside,
           why + "it was set aside as " + aside.filename().string() +
               " and the settings are the defaults");
      return true;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  Tell(file, {},
       why + "it could not be set aside (" + std::strerror(error) +
           "), so the settings are the defaults and no setting is written");
  return false;
}

// The entries of `file` for a read or, with `locked`, for a write that holds the file's lock. A
// file the store refuses is set aside first; nullptr when it could not be and stays in place.
Entries ReadEntries(const std::filesystem::path& file, bool locked) {
  Refusal refusal;
  Entries entries = CurrentEntries(file, refusal);
  if (entries) return entries;
  if (refusal.why == Refusal::kPassing) {
    WarnPassing(file, refusal, locked);
    return locked ? nullptr : NoEntries();
  }
  // A read tries once per file; a write each time, since it would otherwise be refused.
  if (!refusal.fresh && !locked) return NoEntries();
  std::optional<FileLock> lock;
  if (!locked) {
    // Without the lock another program's new file could be what is moved: the file stays for
    // the next write, which holds the lock, to set aside.
    if (!lock.emplace(file).Held()) {
      Warn("settings: " + file.string() + " " + WhatIsWrong(refusal) +
           "; it is left as it is for now, since its lock cannot be taken (" +
           std::strerror(lock->Error()) + ")");
      return NoEntries();
    }
    // Judged again under the lock: what failed may have passed, or another program set it aside.
    entries = CurrentEntries(file, refusal);
    if (entries) return entries;
    if (refusal.why == Refusal::kPassing) {
      WarnPassing(file, refusal, false);
      return NoEntries();
    }
  }
  if (!SetAside(file, refusal)) return locked ? nullptr : NoEntries();
  Refusal next;
  entries = CurrentEntries(file, next);
  return entries ? entries : (locked ? nullptr : NoEntries());
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

void SettingsStore::SetRefusalSink(RefusalSink sink) {
  auto installed = sink ? std::make_shared<const RefusalSink>(std::move(sink)) : nullptr;
  std::lock_guard guard(SinkLock());
  Sink() = std::move(installed);
}

std::filesystem::path SettingsStore::FileForKey(std::string_view key) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    base = ".config";
  std::vector<std::string> levels;
  std::string cur;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) levels.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) levels.push_back(cur);
  if (!levels.empty() && SameName(levels.front(), "Software")) levels.erase(levels.begin());
  if (levels.empty()) return base / "settings.conf";
  std::filesystem::path p = base;
  for (size_t i = 0; i + 1 < levels.size(); ++i) p /= levels[i];
  return p / (levels.back() + ".conf");
}

std::filesystem::path SettingsStore::DefaultFile() { return FileForKey("Software\\QORA\\VANTCM"); }

bool SettingsStore::Exists() const {
  std::error_code ec;
  return std::filesystem::exists(file_, ec);
}

SettingsStore::Value SettingsStore::Get(std::string_view name) const {
  for (const auto& e : *ReadEntries(file_, false))
    if (SameName(e.first, name)) return e.second;
  return {};
}

std::optional<int64_t> SettingsStore::GetInteger(std::string_view name) const {
  Value v = Get(name);
  if (v.type != Type::kInteger) return std::nullopt;
  return v.integer;
}

std::optional<std::string> SettingsStore::GetString(std::string_view name) const {
  Value v = Get(name);
  if (v.type != Type::kString) return std::nullopt;
  return std::move(v.bytes);
}

std::optional<std::string> SettingsStore::GetBinary(std::string_view name) const {
  Value v = Get(name);
  if (v.type != Type::kBinary) return std::nullopt;
  return std::move(v.bytes);
}

std::vector<std::string> SettingsStore::Names() const {
  std::vector<std::string> names;
  for (const auto& e : *ReadEntries(file_, false)) names.push_back(e.first);
  return names;
}

bool SettingsStore::SetInteger(std::string_view name, int64_t value) {
  Value v{Type::kInteger, value, {}};
  return Write(name, &v);
}

bool SettingsStore::SetString(std::string_view name, std::string_view value) {
  Value v{Type::kString, 0, std::string(value)};
  return Write(name, &v);
}

bool SettingsStore::SetBinary(std::string_view name, std::string_view data) {
  Value v{Type::kBinary, 0, std::string(data)};
  return Write(name, &v);
}

bool SettingsStore::Remove(std::string_view name) { return Write(name, nullptr); }

bool SettingsStore::TellIfNotWritable() const { return !TellIfFolderRefuses(file_); }

bool SettingsStore::Write(std::string_view name, const Value* value) {
  if (!ValidName(name)) return false;
  const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
  MakeFolders(folder);  // a folder that cannot be made fails below, at the lock
  FileLock lock(file_);
  if (!lock.Held()) {
    if (!TellIfFolderRefuses(file_))
      Warn("settings: " + std::string(name) + " is not written to " + file_.string() +
           ": its lock cannot be taken for now (" + std::strerror(lock.Error()) + ")");
    return false;
  }

  // Re-read under the lock so a value another program wrote since our last look survives. A file
  // that cannot be read is never written over.
  const Entries current = ReadEntries(file_, true);
  if (!current) return false;
  std::vector<Entry> entries = *current;
  bool found = false;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!SameName(it->first, name)) continue;
    found = true;
    if (value)
      it->second = *value;
    else
      entries.erase(it);
    break;
  }
  if (!found) {
    if (!value) return true;
    entries.emplace_back(std::string(name), *value);
  }

  // A new file beside the old one, whole on the disk before it takes the old one's name; a
  // rename the folder sync did not make durable counts as a failed write.
  const std::string text = Serialize(entries);
  if (text.size() > kMaxFileBytes) {
    Warn("settings: " + std::string(name) + " is not written to " + file_.string() +
         ": the file would hold " + std::to_string(text.size()) + " bytes, more than the " +
         std::to_string(kMaxFileBytes) + " a settings file may hold");
    return false;
  }
  ReplacingFile out(file_);
  if (!out.IsOpen()) TellIfFolderRefuses(file_);
  return out.Write(text.data(), text.size()) && out.Commit(0600);
}

}  // namespace vant
