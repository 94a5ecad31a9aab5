#include "replacingfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "filelayer.h"
#include "tempfiles.h"
#include "trace.h"

namespace vant {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

}  // namespace

std::string CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

std::string PartFilePrefix(const std::filesystem::path& target) {
  // Room for the dots, the six unique characters and ".part" within the 255 bytes of a name.
  return OwnedTempPrefix("." + CutUtf8(target.filename().string(), 200) + ".");
}

mode_t NewFileMode() {
  // Read from the kernel: setting the umask to find it out would, for a moment, give files that
  // other threads create the wrong mode.
  unsigned mask = 0;
  bool found = false;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (!found && std::fgets(line, sizeof line, status)) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
  }
  if (!found) {
    mask = ::umask(022);
    ::umask(static_cast<mode_t>(mask));
  }
  return 0666 & ~static_cast<mode_t>(mask);
}

int RemoveStaleParts(const std::filesystem::path& folder) {
  return RemoveStaleOwnedTemps(folder, ".part", [](std::string_view stem) {
    return stem.size() > 2 && stem.front() == '.' && stem.back() == '.';
  });
}

std::filesystem::path ReplacedFile(const std::filesystem::path& target, std::error_code& ec) {
  namespace fs = std::filesystem;
  ec.clear();
  // As many links as the system itself follows in one path.
  constexpr int kMostLinks = 40;
  fs::path at = target;
  for (int links = 0; links < kMostLinks; ++links) {
    std::error_code e;
    if (!fs::is_symlink(fs::symlink_status(at, e))) return at;
    const fs::path named = fs::read_symlink(at, e);
    if (e) return at;
    at = named.is_absolute() ? named : at.parent_path() / named;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return target;
}

std::filesystem::path ReplacedFile(const std::filesystem::path& target) {
  std::error_code ec;
  return ReplacedFile(target, ec);
}

int CheckReplaceable(const std::filesystem::path& target, std::filesystem::path& file) {
  std::error_code ec;
  file = ReplacedFile(target, ec);
  if (ec) return ELOOP;
  struct stat st;
  if (GetFileLayer().Stat(file, st) == 0 && IsWriteProtected(st.st_mode)) return EACCES;
  return 0;
}

bool ReplaceWithFile(const std::filesystem::path& from, const std::filesystem::path& target) {
  std::filesystem::path to;
  if (const int refused = CheckReplaceable(target, to); refused != 0) {
    errno = refused;
    return false;
  }
  FileLayer& io = GetFileLayer();
  const int fd = io.Open(from, O_RDONLY);
  if (fd < 0) return false;
  const bool synced = io.Fsync(fd) == 0;
  io.Close(fd);
  if (!synced || io.Rename(from, to, false) != 0) return false;
  return io.SyncFolder(FolderOf(to)) == 0;
}

int SetAside(const std::filesystem::path& from, const std::filesystem::path& to) {
  return GetFileLayer().Rename(from, to, true);
}

ReplacingFile::ReplacingFile(const std::filesystem::path& target) {
  error_ = CheckReplaceable(target, target_);
  if (error_ != 0) return;
  FileLayer& io = GetFileLayer();
  RemoveStaleParts(FolderOf(target_));
  fd_ = io.CreateTemp(FolderOf(target_), PartFilePrefix(target_), ".part", part_);
  if (fd_ < 0) {
    error_ = errno;
    part_.clear();
  }
  hold_ = StagedHold(fd_);
}

ReplacingFile::~ReplacingFile() {
  FileLayer& io = GetFileLayer();
  if (fd_ >= 0) io.Close(fd_);
  if (!part_.empty()) io.Remove(part_);
  hold_.Release();
}

bool ReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  if (size > 0 && !GetFileLayer().Write(fd_, data, size)) failed_ = true;
  return !failed_;
}

bool ReplacingFile::Finish(int mode) {
  if (finished_) return !failed_;
  if (fd_ < 0 || failed_) return false;
  FileLayer& io = GetFileLayer();
  if (mode < 0) {
    struct stat st;
    mode = static_cast<int>(io.Stat(target_, st) == 0 ? st.st_mode & 07777 : NewFileMode());
  }
  bool ok = io.Fchmod(fd_, static_cast<mode_t>(mode)) == 0 && io.Fsync(fd_) == 0;
  ok = io.Close(fd_) == 0 && ok;
  fd_ = -1;
  finished_ = true;
  failed_ = !ok;
  return ok;
}

bool ReplacingFile::Commit(int mode) {
  if (!Finish(mode)) return false;
  FileLayer& io = GetFileLayer();
  if (io.Rename(part_, target_, false) != 0) return false;
  part_.clear();
  hold_.Release();
  // Without it the rename may not survive a power loss: the old file could come back.
  return io.SyncFolder(FolderOf(target_)) == 0;
}

BackupCommit ReplacingFile::CommitKeepingBackup(const std::string& backup_suffix) {
  if (!Finish()) return BackupCommit::kNotMoved;
  FileLayer& io = GetFileLayer();
  const std::filesystem::path folder = FolderOf(target_);
  BackupCommit result;
  struct stat st;
  if (io.Stat(target_, st) != 0 && errno == ENOENT) {
    result = BackupCommit::kDone;
    if (io.Rename(part_, target_, true) != 0) {
      result = BackupCommit::kNotPlaced;
    } else if (io.SyncFolder(folder) != 0) {
      io.Remove(target_);  // not durable: the folder is left as it was
      result = BackupCommit::kNotPlaced;
    }
  } else {
    // The old file waits under a name of this writer's own, locked through the old file before
    // it leaves its name, so that the next start can tell a backup that a killed writer left.
    // The rename itself claims the name (a file that already has it is never overwritten): a
    // name reserved by a file of its own first would leave that empty file behind a kill.
    StagedHold backup_hold;
    if (const int fd = io.Open(target_, O_RDONLY); fd >= 0) {
      if (LockStagedFile(fd)) backup_hold = StagedHold(fd);
      io.Close(fd);
    }
    std::filesystem::path backup;
    int r = -1;
    for (int n = 0; n < 100 && (n == 0 || errno == EEXIST); ++n) {
      backup = FreshTempName(folder, PartFilePrefix(target_), backup_suffix);
      r = SetAside(target_, backup);
      if (r == 0) break;
    }
    if (r != 0) {
      result = BackupCommit::kNotMoved;
    } else if (io.Rename(part_, target_, false) != 0 || io.SyncFolder(folder) != 0) {
      // Put the old file back; a failed rename back leaves it whole under the backup's name.
      result = io.Rename(backup, target_, false) == 0 ? BackupCommit::kRestored
                                                      : BackupCommit::kLeftAside;
      io.SyncFolder(folder);
    } else if (io.Remove(backup) != 0) {
      result = BackupCommit::kBackupLeft;
    } else {
      result = BackupCommit::kDone;
      if (io.SyncFolder(folder) != 0)
        Trace("replace: the removal of the backup may not be durable");
    }
  }
  // Moved into place or not, the staged copy is no longer wanted under its own name.
  if (io.Remove(part_) != 0 && errno != ENOENT) Trace("replace: staged copy left behind");
  part_.clear();
  hold_.Release();
  return result;
}

}  // namespace vant
