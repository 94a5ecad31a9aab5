#pragma once
// The per-user settings store both programs share: a small text file of named, typed values
// (integer, string, binary) that stand where the registry values of the original platform stood.
//
// Every read sees the file as it is now: the file is read once and again only when it changed
// (another inode, size, modification or change time), once for all the stores of the process.
// A file the store cannot read is never written over, so that the values in it are not lost to
// the next write: a file larger than kMaxFileBytes (far beyond any settings the programs write),
// one that is there but that this user may not read (its mode, its owner) and one that is no
// settings file (it holds a NUL byte) are set aside, with the file's lock held, as
// "NAME.too-large", "NAME.unreadable" or "NAME.not-settings" (or "-2", "-3", ...) and a warning
// (trace and stderr) says why every value takes its default; while such a file cannot be set
// aside no write is made. A failure that passes (out of descriptors or memory, an I/O error, an
// interrupted call) sets nothing aside: the file stays, that one read takes the defaults or that
// one write is refused, with a warning, and the next access reads the file again. What is not a
// regular file (a folder, a FIFO) is never moved: every write is refused with a warning while it
// stands. A write that would take the file over kMaxFileBytes is refused with a warning. The
// programs hear of each refused file, and of each write refused because its folder cannot be
// written (its mode, a read-only disc), through SetRefusalSink, to tell their user in a window.
// Every write locks the file, re-reads it, changes the one value and replaces the file atomically
// (temporary file + rename), so two programs writing different values both keep theirs and a
// crash never leaves half a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vant {

class SettingsStore {
 public:
  enum class Type { kNone, kInteger, kString, kBinary };
  struct Value {
    Type type = Type::kNone;
    int64_t integer = 0;
    std::string bytes;  // the string (as stored, usually CP932 or UTF-8) or the binary data
  };

  static constexpr size_t kMaxFileBytes = 1024 * 1024;

  // A settings file the store refused: set aside as `aside`, or (`aside` empty) left in its place,
  // so that no setting is written while it stands; or, with `unwritableFolder` set, a file that is
  // not written because that folder cannot be. `warning` is the line that went to stderr.
  struct Refused {
    std::filesystem::path file;
    std::filesystem::path aside;
    std::string warning;
    std::filesystem::path unwritableFolder;
  };
  using RefusalSink = std::function<void(const Refused&)>;
  // Installs what hears of every refused file besides stderr (nothing by default; an empty sink
  // restores that). Safe from any thread; the sink is called on the thread that met the file,
  // with the file's lock held, so it must not wait for the user: it posts what it shows.
  static void SetRefusalSink(RefusalSink sink);

  explicit SettingsStore(std::filesystem::path file);
  // The store for a registry-style key of the current user: "Software\QORA\VANTCM" is
  // $XDG_CONFIG_HOME/QORA/VANTCM.conf ($HOME/.config when XDG_CONFIG_HOME is unset). A leading
  // "Software\" is dropped; '/' and '\' both separate the levels.
  static std::filesystem::path FileForKey(std::string_view key);
  // FileForKey("Software\\QORA\\VANTCM").
  static std::filesystem::path DefaultFile();

  const std::filesystem::path& File() const { return file_; }
  bool Exists() const;

  // Names are matched without regard to ASCII case and keep the spelling of their first write.
  Value Get(std::string_view name) const;
  Type TypeOf(std::string_view name) const { return Get(name).type; }
  // Nothing when the value is missing or of another type.
  std::optional<int64_t> GetInteger(std::string_view name) const;
  std::optional<std::string> GetString(std::string_view name) const;
  std::optional<std::string> GetBinary(std::string_view name) const;
  std::vector<std::string> Names() const;

  // False when the store cannot be written (a refused file stays in its place, its folder cannot
  // be written, a failure passes), the file would grow over kMaxFileBytes, or the name is empty,
  // starts with '#' or holds '=', '\n' or '\r'.
  bool SetInteger(std::string_view name, int64_t value);
  bool SetString(std::string_view name, std::string_view value);
  bool SetBinary(std::string_view name, std::string_view data);
  bool Remove(std::string_view name);
  // Says, as a write refused for it would (stderr and the refusal sink), when the store's folder,
  // or the one it would be made in, cannot be written; false then. The programs ask at their
  // start, so that their user hears of it before any setting is lost.
  bool TellIfNotWritable() const;

 private:
  bool Write(std::string_view name, const Value* value);
  std::filesystem::path file_;
};

}  // namespace vant
