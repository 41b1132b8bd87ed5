#include "cropframe.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace tolvane::widgets {

CropFrame::CropFrame(QWidget *parent)
    : QWidget(parent)
{
    resize(kFrameWidth, kFrameHeight);
    // The inside is see-through for painting only: the pointer's events there are the frame's.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAutoFillBackground(false);
    // Tracking on, so that moves without a button are delivered here and taken,
    // rather than passed on to the window.
    setMouseTracking(true);
}

void CropFrame::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0)); // cosmetic one-pixel pen
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void CropFrame::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void CropFrame::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void CropFrame::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A left release belongs to the control the left press was on, wherever the pointer is;
    // the other buttons' releases belong to the control under the pointer.
    if (event->button() == Qt::LeftButton || rect().contains(event->position().toPoint()))
        Q_EMIT released(event->button());
}

void CropFrame::routeRelease(Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::LeftButton && isVisible() && rect().contains(mapFromGlobal(globalPos)))
        Q_EMIT released(button);
}

CaptureShape::CaptureShape(QWidget *parent)
    : QWidget(parent)
{
    resize(kFrameWidth, kFrameHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
}

void CaptureShape::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QBrush(Qt::black, Qt::BDiagPattern));
}

CropTracker::CropTracker(QWidget *frame, QWidget *captureShape, QLabel *xLabel, QLabel *yLabel,
                         QPoint previewTopLeft, int xLabelLeft, int yLabelRight)
    : m_frame(frame)
    , m_captureShape(captureShape)
    , m_xLabel(xLabel)
    , m_yLabel(yLabel)
    , m_previewTopLeft(previewTopLeft)
    , m_xLabelLeft(xLabelLeft)
    , m_yLabelRight(yLabelRight)
{
}

void CropTracker::move(int x, int y)
{
    if (y >= kHideFromY) {
        if (m_frame)
            m_frame->hide();
        return;
    }
    if (m_frame)
        m_frame->show();

    // Automatic size: the X label grows to the right of its left edge, the Y label
    // (right-aligned) to the left of its right edge.
    if (m_xLabel) {
        m_xLabel->setText(QString::number(x));
        m_xLabel->adjustSize();
        m_xLabel->move(m_xLabelLeft, m_xLabel->y());
    }
    if (m_yLabel) {
        m_yLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_yLabel->setText(QString::number(y));
        m_yLabel->adjustSize();
        m_yLabel->move(m_yLabelRight - m_yLabel->width(), m_yLabel->y());
    }

    // Both land in one step; nothing can observe a half-moved widget on one thread.
    const QPoint topLeft = m_previewTopLeft + QPoint(x, y);
    if (m_captureShape)
        m_captureShape->move(topLeft);
    if (m_frame)
        m_frame->move(topLeft);
}

} // namespace tolvane::widgets
