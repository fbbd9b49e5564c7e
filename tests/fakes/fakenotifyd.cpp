// fakenotifyd: a stand-in desktop notification service for tests.
//
//   fakenotifyd RECORD
//
// Takes the name org.freedesktop.Notifications on the session bus
// ($DBUS_SESSION_BUS_ADDRESS), answers Notify with a fresh id and appends each call to
// RECORD as one line: app_name TAB summary TAB body (a line feed in a text is written
// as "\n"). Prints "ready" on stdout once it holds the name; exits with 2 when it
// cannot, and on SIGTERM.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

QString OneLine(QString text) { return text.replace('\n', "\\n"); }

class Notifications : public QDBusVirtualObject {
public:
    explicit Notifications(QString record) : record_(std::move(record)) {}

    QString introspect(const QString&) const override {
        return "<interface name=\"org.freedesktop.Notifications\">"
               "<method name=\"Notify\">"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
               "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"u\" direction=\"out\"/></method></interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.Notifications" ||
            message.member() != "Notify" || message.arguments().size() != 8 ||
            message.signature() != "susssasa{sv}i") {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not known"));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        QFile file(record_);
        if (file.open(QIODevice::Append)) {
            const QString line = OneLine(args[0].toString()) + "\t" + OneLine(args[3].toString()) +
                                 "\t" + OneLine(args[4].toString()) + "\n";
            file.write(line.toUtf8());
        }
        connection.send(message.createReply(QVariant::fromValue(++lastId_)));
        return true;
    }

private:
    QString record_;
    uint lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakenotifyd RECORD\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications service{QString::fromLocal8Bit(argv[1])};
    if (!bus.isConnected() ||
        !bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "fakenotifyd: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
