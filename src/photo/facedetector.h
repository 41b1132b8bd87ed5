#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>

namespace tolvane::photo {

/// @brief Finds frontal faces with OpenCV's Haar cascade `haarcascade_frontalface_default.xml`.
///
/// One object serves one thread at a time: OpenCV's cascade keeps working buffers of its own.
class FaceDetector
{
public:
    /// Where Debian's opencv-data puts the cascade.
    static QString debianCascadeFile();
    /// The cascade to load: `photos/cascade` of the program's settings, else Debian's.
    static QString cascadeFileSetting();

    /// Loads the cascade from @p cascadeFile; isReady() tells whether that worked.
    explicit FaceDetector(const QString &cascadeFile = cascadeFileSetting());
    ~FaceDetector();
    FaceDetector(const FaceDetector &) = delete;
    FaceDetector &operator=(const FaceDetector &) = delete;

    bool isReady() const;
    const QString &cascadeFile() const { return m_cascadeFile; }

    /// The faces in @p picture, in its pixel coordinates, left to right (then top to bottom): the
    /// grey picture with its histogram equalised, searched with scale factor 1.1 and 5 neighbours.
    /// Nothing without a cascade or for a null picture.
    QList<QRect> detect(const QImage &picture);

private:
    struct Cascade;
    QString m_cascadeFile;
    std::unique_ptr<Cascade> m_cascade;
};

/// The message that tells the operator why the frame is not placed on faces: the cascade
/// @p cascadeFile is missing or unreadable.
QString cascadeMissingMessage(const QString &cascadeFile);

} // namespace tolvane::photo
