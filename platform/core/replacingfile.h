#pragma once
// Writing a file so that it is replaced whole or not at all: the new bytes go to a hidden file
// beside the target, which is synced and then renamed over it. Every file operation goes through
// the programs' file layer (filelayer.h), so tests can fail any step or replay a power cut.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tempfiles.h"

namespace vant {

// The longest start of a UTF-8 text that holds at most `limit` bytes and ends on a character.
std::string CutUtf8(std::string_view text, size_t limit);

// The name prefix of a new file made beside `target` before it replaces it: hidden, after the
// target's name, cut short enough that the whole name still fits a folder entry, and marked with
// this process as its maker (".NAME.PID." + six unique characters + ".part").
std::string PartFilePrefix(const std::filesystem::path& target);

// Removes from `folder` the staged copies that writers killed before their rename left there
// (only files of this user named as PartFilePrefix names them, whose maker is gone). Every
// writer that stages a copy beside its target calls it first. Returns how many went.
int RemoveStaleParts(const std::filesystem::path& folder);

// Whether an existing file is one the writers leave alone: every write bit is clear (judged by
// the mode, so that it stays protected for root too).
inline bool IsWriteProtected(mode_t mode) { return (mode & 0222) == 0; }

// The mode open(2) gives a file it creates with 0666: what the umask leaves of it.
mode_t NewFileMode();

// The one way the programs put a new file in a name's place; every writer goes through it (a
// check of the sources fails where a rename onto a name is made anywhere else). Its rules, the
// same for every writer:
// - A symbolic link (or a chain of them, relative names taken from each link's folder) stays a
//   link: the file the last link names gets the new content, staged beside that file (its
//   folder, its disc, whose free space is the one that counts). A link that names nothing names
//   the file to be made.
// - A link loop is refused (ELOOP): nothing is written.
// - A write-protected file (every write bit clear, root included) is refused (EACCES): the user
//   made it so, and a program never clears it.
// - A file with other hard links gets a new file under the name written; the other names keep
//   the old content.

// The file a write that replaces `target` replaces (see above); `ec` is ELOOP for a loop, and
// the link itself is returned then.
std::filesystem::path ReplacedFile(const std::filesystem::path& target, std::error_code& ec);
std::filesystem::path ReplacedFile(const std::filesystem::path& target);

// 0 when a write may replace `target`, else why not (ELOOP, EACCES); the resolved file to `file`.
int CheckReplaceable(const std::filesystem::path& target, std::filesystem::path& file);

// Puts a finished file `from` (written by a writer of its own, beside the file `to` names) in
// the place of `to` for good: its data synced, the rename, then the folder synced, so that a
// power cut at any moment leaves the old file or the whole new one. False when the target is
// refused (see above; `from` then stays) or any step failed (after a failed folder sync the
// name holds the new file, perhaps not durably).
bool ReplaceWithFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to the free name `to` in one step that never replaces a file (-1 with EEXIST
// when `to` exists): for setting a file aside and putting a set-aside file back. 0 or -1 (errno).
int SetAside(const std::filesystem::path& from, const std::filesystem::path& to);

// How CommitKeepingBackup ended.
enum class BackupCommit {
  kDone,        // the new file in place, the old one gone
  kBackupLeft,  // the new file in place; the old one could not be removed from its backup name
  kNotMoved,    // the old file could not be moved aside: the target as it was
  kRestored,    // the new file could not take the name: the old one is back
  kLeftAside,   // as kRestored, but the old file could not be put back: it is whole under the
                // backup's name, where the next start's cleaner finds it
  kNotPlaced,   // (no old file) the new file could not take the name durably: nothing there
};

// A new file written beside its target (or beside the file it links to, see above) and renamed
// over it by Commit; a writer destroyed without a successful Commit leaves no trace and the
// target as it was.
class ReplacingFile {
 public:
  // A loop or a write-protected target is refused: nothing is opened (Error tells why).
  explicit ReplacingFile(const std::filesystem::path& target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // False when the target was refused or the new file could not be made (the folder is missing
  // or cannot be written).
  bool IsOpen() const { return fd_ >= 0; }
  // Why the file is not open: ELOOP, EACCES, or the error of creating the new file.
  int Error() const { return error_; }
  int Fd() const { return fd_; }
  // The new file until Commit (for a writer that fills it through a stream of its own).
  const std::filesystem::path& Path() const { return part_; }
  // The file it replaces (links resolved).
  const std::filesystem::path& Target() const { return target_; }
  // Writes all bytes; false on any failure, which also makes Commit fail.
  bool Write(const void* data, size_t size);
  // Gives the new file `mode` (by default the replaced target's, else NewFileMode()), syncs its
  // bytes and closes it: the part of Commit that can fail before anything is renamed.
  bool Finish(int mode = -1);
  // Finishes the file (when Finish was not called), renames it over the target and syncs the
  // folder. True when all of that worked; a rename that the folder sync could not make durable
  // is reported as a failure too (the new file stays).
  bool Commit(int mode = -1);
  // For a writer whose old file must stay whole until the new one holds the name (the
  // converter's save): the old file first waits under a hidden name of its own, locked, ending
  // in `backup_suffix` (a killed writer's backup is found by its lock being free and is put back
  // by the next start), the new file takes the name, the folder is synced, the backup goes. A
  // target that does not exist is claimed without ever replacing a file made meanwhile.
  BackupCommit CommitKeepingBackup(const std::string& backup_suffix);

 private:
  std::filesystem::path target_;
  std::filesystem::path part_;
  StagedHold hold_;  // the new file's lock, until it is renamed or removed
  int fd_ = -1;
  int error_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace vant
