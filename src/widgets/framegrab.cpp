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
        // The window's own rendering, independent of other windows that may cover it, drawn at a
        // device pixel ratio of 1 whatever the screen's scale: one pixel a window unit, as scale 1
        // shows it. A grab at the screen's scale squeezed into the frame would blur and shift it.
        QImage own(inside.size(), QImage::Format_RGB32);
        own.setDevicePixelRatio(1);
        own.fill(Qt::black);
        window->render(&own, QPoint(), QRegion(inside),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
        painter.drawImage(inside.topLeft() - rectInWindow.topLeft(), own);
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
