// A stand-in for the system's disc service on a private bus, for the volume tests: it owns the
// service's name, answers the calls an eject makes as its command line says, and writes each call
// it takes to a log, one line each ("Unmount PATH", "Get IFACE.NAME PATH", "Eject PATH").
//
//   fake_udisks LOG [busy=N] [nodrive] [notauth] [notmounted]
//
// busy=N: the first N unmounts find the disc busy; nodrive: the block device names no drive
// ("/"), as a loop device does; notauth: unmounts are refused to this user; notmounted: the disc
// was released already. It prints "ready" once it answers on the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

constexpr const char* kDrive = "/org/freedesktop/UDisks2/drives/FakeDrive";

class FakeUdisks final : public QDBusVirtualObject {
 public:
  FakeUdisks(const QString& log, const QStringList& script) : log_(log) {
    log_.open(QIODevice::Append | QIODevice::Text);
    for (const QString& s : script) {
      if (s.startsWith("busy=")) busy_ = s.mid(5).toInt();
      no_drive_ = no_drive_ || s == "nodrive";
      not_auth_ = not_auth_ || s == "notauth";
      not_mounted_ = not_mounted_ || s == "notmounted";
    }
  }

  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.UDisks2.Block\">"
           "<property name=\"Drive\" type=\"o\" access=\"read\"/></interface>"
           "<interface name=\"org.freedesktop.UDisks2.Filesystem\">"
           "<method name=\"Unmount\"><arg name=\"options\" type=\"a{sv}\" direction=\"in\"/>"
           "</method></interface>"
           "<interface name=\"org.freedesktop.UDisks2.Drive\">"
           "<method name=\"Eject\"><arg name=\"options\" type=\"a{sv}\" direction=\"in\"/>"
           "</method></interface>";
  }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    const QString member = m.member();
    QDBusMessage reply = m.createReply();
    if (member == "Unmount") {
      Log("Unmount " + m.path());
      if (busy_ > 0) {
        --busy_;
        reply = m.createErrorReply("org.freedesktop.UDisks2.Error.DeviceBusy",
                                   "Error unmounting: target is busy");
      } else if (not_auth_) {
        reply = m.createErrorReply("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                                   "Not authorized to perform operation");
      } else if (not_mounted_) {
        reply = m.createErrorReply("org.freedesktop.UDisks2.Error.NotMounted",
                                   "Device is not mounted");
      }
    } else if (member == "Get" && m.arguments().size() == 2) {
      const QString what = m.arguments()[0].toString() + "." + m.arguments()[1].toString();
      Log("Get " + what + " " + m.path());
      if (what == "org.freedesktop.UDisks2.Block.Drive") {
        reply << QVariant::fromValue(QDBusVariant(
            QVariant::fromValue(QDBusObjectPath(no_drive_ ? "/" : kDrive))));
      } else {
        reply = m.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "no such property");
      }
    } else if (member == "Eject") {
      Log("Eject " + m.path());
      if (m.path() != kDrive)
        reply = m.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", "no drive here");
    } else if (member == "Introspect") {
      return false;  // the bus library answers it from introspect()
    } else {
      reply = m.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", member);
    }
    bus.send(reply);
    return true;
  }

 private:
  void Log(const QString& line) {
    log_.write((line + "\n").toUtf8());
    log_.flush();
  }

  QFile log_;
  int busy_ = 0;
  bool no_drive_ = false, not_auth_ = false, not_mounted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  FakeUdisks udisks(args[1], args.mid(2));
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.registerVirtualObject("/org/freedesktop/UDisks2", &udisks,
                                 QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.UDisks2"))
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
