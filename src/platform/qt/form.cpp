#include "platform/qt/form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "platform/qt/application.h"
#include "platform/qt/control_widget.h"

namespace vk {

namespace {
// The local files of a drag. The bytes come from the URL's percent-encoding:
// QUrl::toLocalFile with QFile::encodeName would turn a name that is no UTF-8 into
// another name.
std::vector<std::string> DroppedPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost")) continue;
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}
}  // namespace

class FormWidget : public QWidget {
public:
    explicit FormWidget(Form* form) : form_(form) { setAcceptDrops(true); }

protected:
    void closeEvent(QCloseEvent* event) override {
        Guard([this] {
            if (form_->OnClose) form_->OnClose();
        });
        event->accept();
        QCoreApplication::quit();
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Guard([this] {
            if (form_->OnResize) form_->OnResize();
        });
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Take(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Take(event); }
    void dropEvent(QDropEvent* event) override {
        if (!Take(event)) return;
        // Added after the drop event: a folder add takes long, and the dragging program
        // waits for the drop to end.
        QTimer::singleShot(0, this, [this, paths = DroppedPaths(event->mimeData())] {
            Guard([this, &paths] { form_->OnDrop(paths); });
        });
    }

private:
    // Takes a drag of local files while the form can take one. Always as a copy: a file
    // manager removes the files of a drop that was taken as a move.
    bool Take(QDropEvent* event) {
        bool take = false;
        Guard([&] {
            take = form_->OnDrop && !DroppedPaths(event->mimeData()).empty() &&
                   (!form_->CanDrop || form_->CanDrop());
        });
        if (take) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return take;
    }

    Form* form_;
};

// The form owns its window; the window owns the controls' widgets.
class Form::Impl {
public:
    std::unique_ptr<FormWidget> window;
};

Form::Form() : Control(nullptr), impl_(std::make_unique<Impl>()) {
    impl_->window = std::make_unique<FormWidget>(this);
    widget_ = impl_->window.get();
    widget_->setObjectName("form");
    widget_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint);
    visible_ = false;
}

Form::~Form() = default;

void Form::SetCaption(const std::string& caption) { widget_->setWindowTitle(Q(caption)); }
std::string Form::Caption() const { return widget_->windowTitle().toStdString(); }

void Form::SetFixedClientSize(int width, int height) { widget_->setFixedSize(width, height); }

void Form::AllowLargerThan(int width, int height) {
    widget_->setMinimumSize(width, height);
    widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void Form::SetClientSize(int width, int height) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        width = std::min(width, free.width());
        height = std::min(height, free.height());
    }
    widget_->resize(std::max(width, widget_->minimumWidth()),
                    std::max(height, widget_->minimumHeight()));
}

void Form::CentreOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    widget_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, widget_->size(),
                                             screen->availableGeometry()));
}

void Form::ShowWindow() {
    visible_ = true;
    widget_->show();
}

void Form::Close() { widget_->close(); }

bool Form::Active() const { return widget_->isActiveWindow(); }

}  // namespace vk
