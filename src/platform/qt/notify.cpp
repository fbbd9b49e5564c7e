#include "platform/qt/notify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/posix/strutil.h"
#include "platform/qt/application.h"

namespace vk {

void DesktopNotify(const std::string& title, const std::string& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QString::fromStdString(DisplayText(Application::Title())) << 0u
         << QStringLiteral("varnalo-kesh") << QString::fromStdString(DisplayText(title))
         << QString::fromStdString(DisplayText(text)) << QStringList() << QVariantMap() << -1;
    // No reply is awaited: a missing service must not hold up the window.
    bus.send(call);
}

}  // namespace vk
