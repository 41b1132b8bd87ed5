#include "fixedwindow.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tolvane::widgets {

namespace {

constexpr Qt::WindowStates kRefused = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

FixedWindowGuard::FixedWindowGuard(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

bool FixedWindowGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && (m_window->windowState() & kRefused)) {
        // After the change has run its course: a state changed inside its own notification is lost.
        QTimer::singleShot(0, m_window, [window = m_window] {
            window->setWindowState(window->windowState() & ~kRefused);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolvane::widgets
