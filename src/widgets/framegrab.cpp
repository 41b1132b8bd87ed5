#include "widgets/framegrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace tolvane::widgets {

namespace {

/// Platforms without a display have no screen pixels to read: the offscreen platform
/// composes its "screen" from window buffers over uninitialised memory.
bool hasRealScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

QImage grabFrameRect(QWidget *window, const QRect &rectInWindow)
{
    QImage result(rectInWindow.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    if (!window || rectInWindow.isEmpty())
        return result;

    QPainter painter(&result);
    const QRect inside = rectInWindow.intersected(window->rect());

    if (inside != rectInWindow && hasRealScreen()) {
        // Part of the rectangle lies beyond the window: take what the screen shows there.
        QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QPoint global = window->mapToGlobal(rectInWindow.topLeft()) - screen->geometry().topLeft();
            const QPixmap shot = screen->grabWindow(0, global.x(), global.y(), rectInWindow.width(), rectInWindow.height());
            if (!shot.isNull())
                painter.drawPixmap(QRect(QPoint(0, 0), rectInWindow.size()), shot);
        }
    }
    if (!inside.isEmpty()) {
        // The window's own rendering, independent of other windows that may cover it.
        const QPixmap own = window->grab(inside);
        painter.drawPixmap(QRect(inside.topLeft() - rectInWindow.topLeft(), inside.size()), own);
    }
    return result;
}

QImage grabUnder(const QWidget *marker)
{
    QWidget *window = marker->window();
    const QPoint topLeft = marker->mapTo(window, QPoint(0, 0));
    return grabFrameRect(window, QRect(topLeft, marker->size()));
}

} // namespace tolvane::widgets
