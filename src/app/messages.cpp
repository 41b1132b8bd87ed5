#include "messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QScopeGuard>
#include <QEvent>
#include <QShowEvent>

namespace tolvane::app {

namespace {

MessageSink *g_sink = nullptr;

/// The last window, other than a modal one, that had the focus.
QPointer<QWidget> &lastActiveWindow()
{
    static QPointer<QWidget> window;
    return window;
}

/// @brief A message box over the window that asked for it, centred on the screen as the original's boxes are.
class ScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its final size
        // Before the window is mapped; where the platform places windows itself (Wayland) this is ignored.
        if (QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
};

void showBox(QMessageBox::Icon icon, const QString &text)
{
    // Parented to the window that asked (its transient child), so that it stays above that
    // window wherever the platform stacks windows; application-modal all the same.
    ScreenCentredBox box(icon, messageCaption(), text, QMessageBox::Ok, boxOwner());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    // The original's one button says "OK" (its alias message asks for it by name) in every
    // language, where Qt's translations would give the user's own word.
    box.button(QMessageBox::Ok)->setText(okButtonText());
    // A box waits for the operator, not for the server: it gets the ordinary pointer even when a
    // busy command shows it.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([busy] {
        if (busy)
            QGuiApplication::restoreOverrideCursor();
    });
    box.exec();
}

} // namespace

QWidget *boxOwner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active->window();
    // No window has the focus: between two windows (a dialog just closed, the compositor not yet
    // done handing the focus back), or where nothing ever has it (a compositor without an input
    // seat): the window shown or activated last.
    if (QWidget *last = lastActiveWindow(); last && last->isVisible())
        return last;
    // No window has the focus (another program has it): the program's first visible window.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !widget->windowFlags().testFlag(Qt::ToolTip)
            && !widget->windowFlags().testFlag(Qt::Popup))
            return widget;
    }
    return nullptr;
}

void followActiveWindows(QGuiApplication &application)
{
    /// @brief Notes each ordinary window as it is shown or activated.
    class WindowFollower : public QObject
    {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
                auto *widget = qobject_cast<QWidget *>(watched);
                if (widget && widget->isWindow() && widget->windowModality() == Qt::NonModal
                    && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog))
                    lastActiveWindow() = widget;
            }
            return false;
        }
    };
    application.installEventFilter(new WindowFollower(&application));
}

QString okButtonText()
{
    return QStringLiteral("OK");
}

QString messageCaption()
{
    return QStringLiteral("Tolvane");
}

QString withFullStop(const QString &text)
{
    if (text.isEmpty())
        return text;
    // ASCII compares by its code; anything else (a low surrogate included) sorts above 0x7F.
    if (text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void DialogMessageSink::information(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void DialogMessageSink::error(const QString &text)
{
    showBox(QMessageBox::Critical, withFullStop(text));
}

MessageSink &messages()
{
    static DialogMessageSink dialogs;
    return g_sink ? *g_sink : dialogs;
}

MessageSink *setMessageSink(MessageSink *sink)
{
    MessageSink *previous = g_sink;
    g_sink = sink;
    return previous;
}

} // namespace tolvane::app
