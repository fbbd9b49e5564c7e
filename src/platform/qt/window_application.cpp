// The part of the application object that needs the toolkit's windows: the
// application itself, the mouse and closing the main form on a signal.
#include <QApplication>
#include <QInputEvent>
#include <QPointer>
#include <memory>

#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/form.h"

namespace vk {

namespace {
std::unique_ptr<QApplication> theApp;
}  // namespace

Application::Application(int& argc, char** argv) {
    theApp = std::make_unique<QApplication>(argc, argv);
    // The window closes the program; dialogs closing must not.
    QApplication::setQuitOnLastWindowClosed(false);
    SetModalMessageBox(ShowModalMessageBox);
}

Application::~Application() {
    SetModalMessageBox(nullptr);
    theApp.reset();
}

int Application::Run() { return QApplication::exec(); }

int DoubleClickIntervalMs() { return QApplication::doubleClickInterval(); }

namespace {
class PressWatch : public QObject {
public:
    MousePress last;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            last.serial += 1;
            last.time = static_cast<int64_t>(static_cast<QInputEvent*>(event)->timestamp());
        }
        return QObject::eventFilter(target, event);
    }
};

QPointer<PressWatch> pressWatch;  // owned by the application object
}  // namespace

MousePress LastMousePress() {
    if (!pressWatch && QCoreApplication::instance()) {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): its parent is set next
        pressWatch = new PressWatch;
        pressWatch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(pressWatch);
    }
    return pressWatch ? pressWatch->last : MousePress{};
}

void CloseOnTerminationSignals(Form& form) {
    OnTerminationSignals([&form](int) { form.Close(); });
}

}  // namespace vk
