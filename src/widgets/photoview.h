#pragma once

#include "datasource.h"

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>

namespace tolvane::widgets {

/// @brief The photo view `DBImage1`: shows the current record's `Photo` as a bitmap, centred and cut at its edges.
///
/// Follows its data source: whenever the current record, a value or the state changes
/// it reads the photo again; a value is decoded once and kept until it changes.
/// A value that is not a bitmap shows nothing and is reported through decodeFailed(),
/// since the reading happens inside the dataset's notifications where nothing may throw.
class PhotoView : public QFrame
{
    Q_OBJECT
public:
    explicit PhotoView(QWidget *parent = nullptr);

    /// Binds the view (or unbinds it with nullptr) and shows the current value at once.
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }

    /// The decoded picture of the current record; null when the view is empty.
    const QImage &picture() const;
    /// The message of the last failed read; empty after a good one.
    QString lastError() const;

public Q_SLOTS:
    /// Reads the current record's photo again and repaints when it differs.
    void refresh();

Q_SIGNALS:
    /// The photo value could not be read as a bitmap ("Bitmap image is not valid"),
    /// or fetching it failed; @p message is the text for the error box.
    void decodeFailed(const QString &message);
    /// A left click on the view.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void display(const QByteArray &value);
    void markStale();
    void refreshIfStale() const;

    QPointer<DataSource> m_source;
    QByteArray m_value;
    bool m_hasValue = false;
    QImage m_picture;
    QString m_lastError;
    bool m_leftPressed = false;
    // The record changed since the last read: read again when the picture is next needed,
    // so that a walk over many records (seats, printing) reads only the last one's photo.
    bool m_stale = false;
};

} // namespace tolvane::widgets
