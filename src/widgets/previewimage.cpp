#include "previewimage.h"

#include "photo/videostream.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvane::widgets {

PreviewImage::PreviewImage(QWidget *parent)
    : QLabel(parent)
{
    // Moves without a button held must reach the preview too: they drive the crop frame.
    setMouseTracking(true);
    setAutoFillBackground(false);
    resize(320, 240);
}

void PreviewImage::setPicture(const QImage &picture)
{
    m_picture = picture.copy();
    update();
}

void PreviewImage::follow(const photo::VideoStream *stream)
{
    connect(stream, &photo::VideoStream::frameArrived, this, &PreviewImage::setPicture);
}

void PreviewImage::paintEvent(QPaintEvent * /*event*/)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}

void PreviewImage::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    event->accept();
    Q_EMIT mouseMoved(p.x(), p.y());
}

void PreviewImage::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press (and the moves of the drag that follows) with the preview.
    event->accept();
}

void PreviewImage::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The left release after a press here is the preview's own and does nothing.
    if (event->button() != Qt::LeftButton)
        Q_EMIT otherButtonReleased(event->button(), event->globalPosition().toPoint());
}

} // namespace tolvane::widgets
