#pragma once

#include <QImage>
#include <QLabel>

namespace tolvane::photo {
class VideoStream;
} // namespace tolvane::photo

namespace tolvane::widgets {

/// @brief The preview `Image1`: shows one picture at natural size from its top-left corner and reports every pointer move it receives.
///
/// Larger pictures are cut at the widget's edges; smaller ones leave the parent's
/// background showing, since the widget paints nothing but the picture.
class PreviewImage : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewImage(QWidget *parent = nullptr);

    /// Replaces the picture (a copy is kept) and repaints.
    void setPicture(const QImage &picture);
    const QImage &picture() const { return m_picture; }

    /// Shows each frame of @p stream as it reaches this thread, whole, at natural size; when the
    /// stream stops, its last frame stays as the picture.
    void follow(const photo::VideoStream *stream);

Q_SIGNALS:
    /// A pointer move reached the preview; @p x and @p y are relative to its top-left corner
    /// and may lie outside it (or be negative) while a button pressed on it is held.
    void mouseMoved(int x, int y);
    /// A button other than the left was released after a press on the preview; the window
    /// hands it on to whatever lies under @p globalPos.
    void otherButtonReleased(Qt::MouseButton button, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

} // namespace tolvane::widgets
