#include "photo/facedetector.h"

#include "photo/greyimage.h"

#include <QFileInfo>
#include <QSettings>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <vector>

namespace tolvane::photo {

/// @brief The loaded cascade, kept out of the header so that OpenCV's headers stay in this file.
struct FaceDetector::Cascade
{
    cv::CascadeClassifier classifier;
};

QString FaceDetector::debianCascadeFile()
{
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
}

QString FaceDetector::cascadeFileSetting()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"),
                             QStringLiteral("Tolvane"));
    const QString file = settings.value(QStringLiteral("photos/cascade")).toString();
    return file.isEmpty() ? debianCascadeFile() : file;
}

FaceDetector::FaceDetector(const QString &cascadeFile)
    : m_cascadeFile(cascadeFile)
{
    // OpenCV reads any path it is given and throws on a broken file: only a readable file is tried.
    if (!QFileInfo(cascadeFile).isFile() || !QFileInfo(cascadeFile).isReadable())
        return;
    auto cascade = std::make_unique<Cascade>();
    try {
        if (cascade->classifier.load(cascadeFile.toStdString()) && !cascade->classifier.empty())
            m_cascade = std::move(cascade);
    } catch (const cv::Exception &) {
        // A file that is no cascade leaves the detector without one, as a missing file does.
    }
}

FaceDetector::~FaceDetector() = default;

bool FaceDetector::isReady() const
{
    return m_cascade != nullptr;
}

QList<QRect> FaceDetector::detect(const QImage &picture)
{
    QList<QRect> faces;
    if (!m_cascade || picture.isNull())
        return faces;
    const QImage grey = greyImage(picture);
    // The Mat only views the picture's rows; nothing outlives this call.
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar *>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    cv::Mat equalised;
    cv::equalizeHist(view, equalised);
    std::vector<cv::Rect> found;
    m_cascade->classifier.detectMultiScale(equalised, found, 1.1, 5);
    for (const cv::Rect &r : found)
        faces << QRect(r.x, r.y, r.width, r.height);
    std::sort(faces.begin(), faces.end(), [](const QRect &a, const QRect &b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return faces;
}

QString cascadeMissingMessage(const QString &cascadeFile)
{
    return QStringLiteral("The face detector's cascade %1 is missing or unreadable (install opencv-data, or set "
                          "cascade in the [photos] group of Tolvane.ini); the frame is placed by hand.")
        .arg(cascadeFile);
}

} // namespace tolvane::photo
