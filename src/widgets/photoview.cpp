#include "photoview.h"

#include "photo/bmp.h"
#include "cropframe.h"
#include "datasource.h"
#include "core/error.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvane::widgets {

PhotoView::PhotoView(QWidget *parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The system's window colour: the background of edits and views (QPalette::Base).
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(kFrameWidth, kFrameHeight);
}

void PhotoView::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataChanged, this, &PhotoView::markStale);
    m_hasValue = false; // force a fresh read
    refresh();
}

void PhotoView::markStale()
{
    m_stale = true;
    update();
}

void PhotoView::refreshIfStale() const
{
    // The getters are const yet may read here, so calling one can change the picture and emit
    // decodeFailed().
    if (m_stale)
        const_cast<PhotoView *>(this)->refresh();
}

const QImage &PhotoView::picture() const
{
    refreshIfStale();
    return m_picture;
}

QString PhotoView::lastError() const
{
    refreshIfStale();
    return m_lastError;
}

void PhotoView::refresh()
{
    // Cleared before the read, so a failed fetch is not repeated at each repaint but waits for the
    // next change.
    m_stale = false;
    db::Dataset *dataset = m_source ? m_source->dataset() : nullptr;
    if (!dataset || !dataset->isActive()) {
        display(QByteArray());
        return;
    }
    QByteArray value;
    try {
        value = dataset->photo();
    } catch (const Error &error) {
        // Reached from inside the dataset's own signals: hand the failure on instead of throwing.
        m_value.clear();
        // Without this, an empty photo read next would equal the cleared m_value, and display()
        // would return early with the old error still set.
        m_hasValue = false;
        m_picture = QImage();
        m_lastError = error.message();
        update();
        Q_EMIT decodeFailed(m_lastError);
        return;
    }
    display(value);
}

void PhotoView::display(const QByteArray &value)
{
    // An unchanged value is not decoded again, nor is a broken one reported twice in a row.
    if (m_hasValue && value == m_value)
        return;
    m_value = value;
    m_hasValue = true;
    m_picture = QImage();
    m_lastError.clear();
    if (!value.isEmpty()) {
        try {
            m_picture = photo::readBmp(photo::stripPhotoPrefix(value));
        } catch (const Error &error) {
            m_lastError = error.message();
        }
    }
    update();
    // Emitted last, so a slot that asks for picture() or lastError() sees the new state.
    if (!m_lastError.isEmpty())
        Q_EMIT decodeFailed(m_lastError);
}

void PhotoView::paintEvent(QPaintEvent *event)
{
    refreshIfStale();
    QFrame::paintEvent(event);
    if (m_picture.isNull())
        return;
    const QRect area = contentsRect();
    QPainter painter(this);
    painter.setClipRect(area);
    // The offset turns negative for a larger picture: 160 pixels in an area of 120 start at -20,
    // and the clip cuts 20 from each side.
    const QPoint topLeft(area.x() + (area.width() - m_picture.width()) / 2,
                         area.y() + (area.height() - m_picture.height()) / 2);
    painter.drawImage(topLeft, m_picture);
}

void PhotoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    event->accept();
}

void PhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs both press and release here; dragging out before letting go cancels it.
    // Evaluated before m_leftPressed is reset below.
    const bool click = m_leftPressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_leftPressed = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

} // namespace tolvane::widgets
