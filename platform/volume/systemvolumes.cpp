// The machine's volumes: mount table, sysfs, statvfs; removal through udisks2 over the system
// bus, and as root through umount2 and the eject ioctls when udisks2 does not answer.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "volumes.h"

namespace vant::volume {
namespace fs = std::filesystem;
namespace {

// File-system types that GetDriveType reports as Remote whatever their source looks like.
const std::set<std::string> kRemote = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs",
                                       "ceph", "glusterfs", "fuse.sshfs", "davfs", "fuse.davfs2"};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One table for the process: a look at an unchanged table costs a poll.
std::shared_ptr<const std::vector<MountEntry>> Mounts() {
  // A function-local static, built on first use; Entries hands out a shared snapshot, so a
  // caller's list stays valid when the table is read again.
  static MountTable table;
  return table.Entries();
}

std::optional<MountEntry> ExactMount(const fs::path& root) {
  std::optional<MountEntry> found;
  fs::path want = root.lexically_normal();
  const auto mounts = Mounts();
  for (const MountEntry& m : *mounts) {
    // Both sides are normalised, so "/media/usb/" matches "/media/usb"; later matches overwrite
    // earlier ones.
    if (m.mountPoint.lexically_normal() == want) found = m;  // last of stacked mounts
  }
  return found;
}

std::string RealDevice(const std::string& source) {
  std::error_code ec;
  fs::path p = fs::canonical(source, ec);
  // Links such as /dev/disk/by-uuid/... resolve to the device node; a source that is no path, such
  // as "tmpfs", comes back unchanged.
  return ec ? source : p.string();
}

// The whole disk of a block device name ("sdb1" -> "sdb").
std::string DiskOf(const std::string& dev) {
  std::error_code ec;
  fs::path sys = fs::path("/sys/class/block") / dev;
  // Only a partition's sysfs entry has a "partition" file; canonical resolves the link before
  // "..", so the parent is the whole disk's directory. Anything else keeps its own name.
  if (fs::exists(sys / "partition", ec)) {
    fs::path parent = fs::canonical(sys / "..", ec);
    if (!ec) return parent.filename().string();
  }
  return dev;
}

VolumeResult Ok() { return {true, 0, ""}; }
VolumeResult Fail(int error, std::string text) { return {false, error, std::move(text)}; }
VolumeResult FromErrno(const char* what) {
  // errno is saved before the string work below can change it.
  int e = errno;
  return Fail(e, std::string(what) + ": " + std::strerror(e));
}

// udisks2 names block objects by device name with every byte outside [A-Za-z0-9] as _xx.
QString UdisksBlockPath(const std::string& device) {
  // Only the device name is encoded: "/dev/dm-0" gives "dm_2d0", since '-' is 0x2d.
  std::string name = fs::path(device).filename().string();
  QString out = "/org/freedesktop/UDisks2/block_devices/";
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      out += QChar(c);
    } else {
      out += QString("_%1").arg(c, 2, 16, QChar('0'));
    }
  }
  return out;
}

constexpr const char* kUdisks = "org.freedesktop.UDisks2";

// A call's error as the eject routines tell causes apart. Every call goes straight to the method
// (no introspection first), so none waits longer than the time-out given.
VolumeResult ErrorOf(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  // Later checks override earlier ones; an unrecognised error name stays EIO.
  int error = EIO;
  if (name.endsWith(".DeviceBusy")) error = EBUSY;
  if (name.contains("NotAuthorized") || name.endsWith(".AccessDenied")) error = EACCES;
  // ENOSYS means the service is unreachable, which is what sends Unmount and Eject to their root
  // fallbacks.
  if (name.endsWith(".ServiceUnknown") || name.endsWith(".NameHasNoOwner") ||
      name.endsWith(".Disconnected"))
    error = ENOSYS;
  if (name.endsWith(".NoReply") || name.endsWith(".Timeout") || name.endsWith(".TimedOut"))
    error = ETIMEDOUT;
  return Fail(error, (name + ": " + reply.errorMessage()).toStdString());
}

QDBusMessage Call(QDBusMessage call, std::chrono::milliseconds timeout) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return call.createErrorReply("org.freedesktop.DBus.Error.Disconnected", "no system bus");
  // QDBus::Block waits without running an event loop; the time-out is given in milliseconds.
  return bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
}

QDBusMessage UdisksCall(const QString& path, const char* iface, const char* method,
                        std::chrono::milliseconds timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(kUdisks, path, iface, method);
  // The udisks2 methods called here take one options dictionary; an empty map asks for their
  // defaults.
  call << QVariantMap();
  return Call(call, timeout);
}

// SCSI: allow removal, then stop the unit with the load/eject bit.
VolumeResult ScsiEject(int fd) {
  auto command = [&](unsigned char c0, unsigned char c4) {
    unsigned char cdb[6] = {c0, 0, 0, 0, c4, 0};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_NONE;
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = 10000;
    // Success needs the ioctl to return 0 and the device, host adapter and driver to report no
    // error.
    return ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 &&
           io.driver_status == 0;
  };
  // Removal is allowed first, since a unit that still prevents it would refuse the eject.
  if (!command(0x1E, 0x00)) return Fail(EIO, "PREVENT ALLOW MEDIUM REMOVAL failed");
  if (!command(0x1B, 0x02)) return Fail(EIO, "START STOP UNIT failed");
  return Ok();
}

class SystemVolumes final : public VolumeControl {
 public:
  std::optional<fs::path> RootOf(const fs::path& folder) const override {
    std::error_code ec;
    // Symlinks are resolved, so the mount found is the one that holds the real path.
    fs::path p = fs::weakly_canonical(folder, ec);
    if (ec || !fs::exists(p, ec)) return std::nullopt;
    auto m = FindMount(*Mounts(), p);
    if (!m) return std::nullopt;
    return m->mountPoint;
  }

  DriveType GetDriveType(const fs::path& root) const override {
    auto m = ExactMount(root);
    if (!m) return DriveType::NoRootDir;
    // The source test catches network mounts of other types: "server:/export" and
    // "//server/share".
    if (kRemote.count(m->fsType) || m->source.find(":/") != std::string::npos ||
        m->source.rfind("//", 0) == 0) {
      return DriveType::Remote;
    }
    if (m->fsType == "tmpfs" || m->fsType == "ramfs") return DriveType::RamDisk;
    // Sources that are no device node, such as overlay or proc, count as fixed.
    if (m->source.rfind("/dev/", 0) != 0) return DriveType::Fixed;
    std::string disk = DiskOf(fs::path(RealDevice(m->source)).filename().string());
    if (disk.rfind("sr", 0) == 0 || m->fsType == "iso9660" || m->fsType == "udf") {
      return DriveType::CdRom;
    }
    std::string removable = ReadFile(fs::path("/sys/block") / disk / "removable");
    // A missing or unreadable removable flag reads as empty, which gives Fixed.
    return removable.rfind("1", 0) == 0 ? DriveType::Removable : DriveType::Fixed;
  }

  bool IsReady(const fs::path& root) const override {
    // Only an exact mount point counts as ready; a folder inside one gets false.
    if (!ExactMount(root)) return false;
    struct statvfs st;
    return ::statvfs(root.c_str(), &st) == 0;
  }

  std::optional<VolumeInfo> GetVolumeInformation(const fs::path& root) const override {
    auto m = ExactMount(root);
    if (!m || !IsReady(root)) return std::nullopt;
    VolumeInfo info;
    info.fsType = m->fsType;
    std::string dev = RealDevice(m->source);
    std::error_code ec;
    // With the error_code overload, a missing by-label directory just yields no label; the last
    // matching link wins.
    for (const auto& e : fs::directory_iterator("/dev/disk/by-label", ec)) {
      if (RealDevice(e.path().string()) == dev) info.label = DecodeLabelName(e.path().filename());
    }
    return info;
  }

  std::string DriveOf(const fs::path& root) const override {
    auto m = ExactMount(root);
    // A mount without a device source has no drive, so the result is empty.
    if (!m || m->source.rfind("/dev/", 0) != 0) return "";
    return "/dev/" + DiskOf(fs::path(RealDevice(m->source)).filename().string());
  }

  std::optional<fs::path> MountOfDrive(const std::string& drive) const override {
    // The drive is reduced to its name ("/dev/sdb" gives "sdb"), and each mount's source is mapped
    // to its whole disk for comparison.
    auto m = FindMountOfDisk(*Mounts(), fs::path(drive).filename().string(),
                             [](const std::string& source) {
                               return DiskOf(fs::path(RealDevice(source)).filename().string());
                             });
    if (!m) return std::nullopt;
    return m->mountPoint;
  }

  VolumeResult Open(const fs::path& root, VolumeHandle& out) override {
    DriveType type = GetDriveType(root);
    // The type check comes first, so a fixed, remote or RAM volume fails with EINVAL even when it
    // is mounted.
    if (type != DriveType::Removable && type != DriveType::CdRom) {
      return Fail(EINVAL, "Drive type is incorrect");
    }
    auto m = ExactMount(root);
    if (!m) return Fail(ENOENT, "not mounted");
    // The resolved device is kept so that Unmount and Eject still know it after the mount is gone.
    out = VolumeHandle{root, RealDevice(m->source), type};
    return Ok();
  }

  VolumeResult Unmount(const VolumeHandle& v) override {
    const QDBusMessage reply = UdisksCall(UdisksBlockPath(v.device),
                                          "org.freedesktop.UDisks2.Filesystem", "Unmount", timeout_);
    // Any reply that is not an error counts as unmounted.
    if (reply.type() != QDBusMessage::ErrorMessage) return Ok();
    // Released already (by another program, or a request of ours it answered late).
    if (reply.errorName().endsWith(".NotMounted")) return Ok();
    VolumeResult r = ErrorOf(reply);
    // Busy, refused and timed-out calls are returned as they are; only an unreachable service
    // falls back to umount2.
    if (r.error != ENOSYS) return r;
    if (geteuid() != 0) {
      return Fail(ENOSYS, "udisks2 is not running, and without it only root may unmount");
    }
    // Flags 0 ask for a plain unmount, which fails with errno set while the volume is in use.
    if (::umount2(v.root.c_str(), 0) != 0) return FromErrno("umount2");
    return Ok();
  }

  VolumeResult Eject(const VolumeHandle& v) override {
    QDBusMessage get = QDBusMessage::createMethodCall(kUdisks, UdisksBlockPath(v.device),
                                                      "org.freedesktop.DBus.Properties", "Get");
    // Asks for the Block interface's Drive property, the object path of the drive that holds this
    // device.
    get << QString("org.freedesktop.UDisks2.Block") << QString("Drive");
    const QDBusMessage reply = Call(get, timeout_);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      VolumeResult r = ErrorOf(reply);
      // Only an unreachable service falls back to the direct eject; other errors are returned.
      return r.error == ENOSYS ? EjectAsRoot(v) : r;
    }
    // A reply of another shape unwraps to an empty path, which the next check reports as ENODEV.
    const QString drive = reply.arguments().value(0).value<QDBusVariant>().variant()
                              .value<QDBusObjectPath>().path();
    // A device that no drive holds (a loop device, say) names "/": nothing there to eject.
    if (drive.isEmpty() || drive == "/") return Fail(ENODEV, "the device has no drive object");
    const QDBusMessage ejected =
        UdisksCall(drive, "org.freedesktop.UDisks2.Drive", "Eject", timeout_);
    // The eject goes to the drive object, not the block device, so every partition on it goes with
    // it.
    return ejected.type() == QDBusMessage::ErrorMessage ? ErrorOf(ejected) : Ok();
  }

  explicit SystemVolumes(std::chrono::milliseconds timeout) : timeout_(timeout) {}

 private:
  // Without udisks2, root ejects through the drive itself.
  static VolumeResult EjectAsRoot(const VolumeHandle& v) {
    // Eject acts on the whole disk, so a partition such as sdb1 is mapped to /dev/sdb.
    std::string disk = "/dev/" + DiskOf(fs::path(v.device).filename().string());
    // O_NONBLOCK lets the CD-ROM driver open the drive without a readable disc in it.
    int fd = ::open(disk.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromErrno("open");
    VolumeResult r = Ok();
    if (v.type == DriveType::CdRom) {
      // The door is unlocked first and the result of that ignored; only a failed eject becomes the
      // error.
      ioctl(fd, CDROM_LOCKDOOR, 0);
      if (ioctl(fd, CDROMEJECT, 0) != 0) r = FromErrno("CDROMEJECT");
    } else {
      // Drives that are not optical get the SCSI commands through the sg interface.
      r = ScsiEject(fd);
    }
    ::close(fd);
    return r;
  }

  // The longest wait for each udisks2 call.
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<VolumeControl> MakeSystemVolumes(std::chrono::milliseconds bus_timeout) {
  // The time-out is handed to each udisks2 call made through the returned object.
  return std::make_unique<SystemVolumes>(bus_timeout);
}

}  // namespace vant::volume
