#include "photo/photochecks.h"

#include "core/error.h"
#include "photo/bmp.h"
#include "photo/facedetector.h"
#include "photo/faceplacement.h"
#include "photo/greyimage.h"

#include <QSettings>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace tolvane::photo {

namespace {

/// @brief One threshold's key in the `[photos]` group, its bounds and where it is kept.
struct ThresholdKey
{
    const char *key;
    int low;
    int high;
    int PhotoThresholds::*field;
};

constexpr ThresholdKey kThresholdKeys[] = {
    {"faceHeightMin", 1, 100, &PhotoThresholds::faceHeightMinPercent},
    {"faceHeightMax", 1, 100, &PhotoThresholds::faceHeightMaxPercent},
    {"centreWithin", 0, kPortraitWidth / 2, &PhotoThresholds::centreWithin},
    {"greyMin", 0, 255, &PhotoThresholds::greyMin},
    {"greyMax", 0, 255, &PhotoThresholds::greyMax},
    {"greyDeviationMin", 0, 255, &PhotoThresholds::greyDeviationMin},
    {"laplacianVarianceMin", 0, 1000000, &PhotoThresholds::laplacianVarianceMin},
};

[[noreturn]] void refuse(const QString &what)
{
    throw Error(QStringLiteral("%1 in the [photos] group of Tolvane.ini; correct it or remove it for the default.").arg(what));
}

/// Mean and standard deviation of @p values.
std::pair<double, double> meanAndDeviation(const cv::Mat &values)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(values, mean, deviation);
    return {mean[0], deviation[0]};
}

} // namespace

PhotoThresholds readPhotoThresholds()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"),
                             QStringLiteral("Tolvane"));
    PhotoThresholds limits;
    for (const ThresholdKey &entry : kThresholdKeys) {
        const QString key = QStringLiteral("photos/") + QLatin1StringView(entry.key);
        if (!settings.contains(key))
            continue;
        const QString text = settings.value(key).toString().trimmed();
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < entry.low || value > entry.high)
            refuse(QStringLiteral("%1=%2 is not a whole number from %3 to %4")
                       .arg(QLatin1StringView(entry.key), text).arg(entry.low).arg(entry.high));
        limits.*entry.field = value;
    }
    if (limits.faceHeightMinPercent > limits.faceHeightMaxPercent)
        refuse(QStringLiteral("faceHeightMin (%1) is above faceHeightMax (%2)")
                   .arg(limits.faceHeightMinPercent).arg(limits.faceHeightMaxPercent));
    if (limits.greyMin > limits.greyMax)
        refuse(QStringLiteral("greyMin (%1) is above greyMax (%2)").arg(limits.greyMin).arg(limits.greyMax));
    return limits;
}

PhotoVerdict checkPortrait(const QImage &portrait, const QList<QRect> &faces, const PhotoThresholds &limits)
{
    PhotoVerdict verdict;
    verdict.size = portrait.size();
    if (portrait.size() != QSize(kPortraitWidth, kPortraitHeight)) {
        verdict.issues << PhotoIssue::WrongSize;
        return verdict;
    }

    const QRect whole(0, 0, kPortraitWidth, kPortraitHeight);
    QList<QRect> inside;
    for (const QRect &face : faces) {
        if (face.intersects(whole))
            inside << face;
    }
    verdict.faces = int(inside.size());
    if (inside.isEmpty()) {
        verdict.issues << PhotoIssue::NoFace;
    } else if (inside.size() > 1) {
        verdict.issues << PhotoIssue::SeveralFaces;
    } else {
        const QRect face = inside.front();
        verdict.face = face;
        verdict.faceHeightPercent = face.height() * 100.0 / kPortraitHeight;
        verdict.centreOffset = face.x() + face.width() / 2.0 - kPortraitWidth / 2.0;
        if (!whole.contains(face))
            verdict.issues << PhotoIssue::FaceCut;
        if (verdict.faceHeightPercent < limits.faceHeightMinPercent)
            verdict.issues << PhotoIssue::FaceTooSmall;
        if (verdict.faceHeightPercent > limits.faceHeightMaxPercent)
            verdict.issues << PhotoIssue::FaceTooLarge;
        if (std::abs(verdict.centreOffset) > limits.centreWithin)
            verdict.issues << PhotoIssue::OffCentre;
    }

    // The outermost rows and columns of a stored photo are the frame's outline, not the candidate.
    const QImage grey = greyImage(portrait).copy(1, 1, kPortraitWidth - 2, kPortraitHeight - 2);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar *>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    std::tie(verdict.meanGrey, verdict.greyDeviation) = meanAndDeviation(view);
    cv::Mat laplacian;
    cv::Laplacian(view, laplacian, CV_64F);
    const double laplacianDeviation = meanAndDeviation(laplacian).second;
    verdict.laplacianVariance = laplacianDeviation * laplacianDeviation;

    if (verdict.meanGrey < limits.greyMin)
        verdict.issues << PhotoIssue::TooDark;
    if (verdict.meanGrey > limits.greyMax)
        verdict.issues << PhotoIssue::TooBright;
    if (verdict.greyDeviation < limits.greyDeviationMin)
        verdict.issues << PhotoIssue::LowContrast;
    if (verdict.laplacianVariance < limits.laplacianVarianceMin)
        verdict.issues << PhotoIssue::Blurred;
    return verdict;
}

bool isFaceIssue(PhotoIssue issue)
{
    switch (issue) {
    case PhotoIssue::NoFace:
    case PhotoIssue::SeveralFaces:
    case PhotoIssue::FaceCut:
    case PhotoIssue::FaceTooSmall:
    case PhotoIssue::FaceTooLarge:
    case PhotoIssue::OffCentre:
        return true;
    default:
        return false;
    }
}

PhotoVerdict checkStoredPhoto(const QByteArray &value, FaceDetector &detector, const PhotoThresholds &limits)
{
    const QImage picture = readBmp(stripPhotoPrefix(value));
    // A photo of another size is only told as such: the detector is not run on it at all.
    if (picture.size() != QSize(kPortraitWidth, kPortraitHeight))
        return checkPortrait(picture, {}, limits);
    PhotoVerdict verdict = checkPortrait(picture, detector.detect(picture), limits);
    if (!detector.isReady())
        verdict.issues.removeIf(isFaceIssue);
    return verdict;
}

QString photoIssueWords(PhotoIssue issue, const PhotoVerdict &verdict)
{
    // Three characters at most: the checks' label is a narrow column, one issue a line.
    switch (issue) {
    case PhotoIssue::WrongSize: return QStringLiteral("尺寸错");
    case PhotoIssue::NoFace: return QStringLiteral("无脸");
    case PhotoIssue::SeveralFaces: return QStringLiteral("%1张脸").arg(verdict.faces);
    case PhotoIssue::FaceCut: return QStringLiteral("脸不全");
    case PhotoIssue::FaceTooSmall: return QStringLiteral("脸太小");
    case PhotoIssue::FaceTooLarge: return QStringLiteral("脸太大");
    case PhotoIssue::OffCentre: return verdict.centreOffset < 0 ? QStringLiteral("脸偏左") : QStringLiteral("脸偏右");
    case PhotoIssue::TooDark: return QStringLiteral("太暗");
    case PhotoIssue::TooBright: return QStringLiteral("太亮");
    case PhotoIssue::LowContrast: return QStringLiteral("反差小");
    case PhotoIssue::Blurred: return QStringLiteral("模糊");
    }
    return {};
}

QString photoIssueDescription(PhotoIssue issue, const PhotoVerdict &verdict, const PhotoThresholds &limits)
{
    const auto number = [](double value) { return QString::number(value, 'f', 0); };
    switch (issue) {
    case PhotoIssue::WrongSize:
        return QStringLiteral("the photo is %1 × %2 pixels, not 120 × 160")
            .arg(verdict.size.width()).arg(verdict.size.height());
    case PhotoIssue::NoFace: return QStringLiteral("no face found");
    case PhotoIssue::SeveralFaces: return QStringLiteral("%1 faces found").arg(verdict.faces);
    case PhotoIssue::FaceCut: return QStringLiteral("the face reaches past the frame");
    case PhotoIssue::FaceTooSmall:
        return QStringLiteral("face too small (%1 % of the height, at least %2 %)")
            .arg(number(verdict.faceHeightPercent)).arg(limits.faceHeightMinPercent);
    case PhotoIssue::FaceTooLarge:
        return QStringLiteral("face too large (%1 % of the height, at most %2 %)")
            .arg(number(verdict.faceHeightPercent)).arg(limits.faceHeightMaxPercent);
    case PhotoIssue::OffCentre:
        return QStringLiteral("face off centre (%1 px %2, at most %3)")
            .arg(number(std::abs(verdict.centreOffset)),
                 verdict.centreOffset < 0 ? QStringLiteral("to the left") : QStringLiteral("to the right"))
            .arg(limits.centreWithin);
    case PhotoIssue::TooDark:
        return QStringLiteral("too dark (mean grey %1, at least %2)").arg(number(verdict.meanGrey)).arg(limits.greyMin);
    case PhotoIssue::TooBright:
        return QStringLiteral("too bright (mean grey %1, at most %2)").arg(number(verdict.meanGrey)).arg(limits.greyMax);
    case PhotoIssue::LowContrast:
        return QStringLiteral("too little contrast (grey deviation %1, at least %2)")
            .arg(number(verdict.greyDeviation)).arg(limits.greyDeviationMin);
    case PhotoIssue::Blurred:
        return QStringLiteral("blurred (Laplacian variance %1, at least %2)")
            .arg(number(verdict.laplacianVariance)).arg(limits.laplacianVarianceMin);
    }
    return {};
}

QStringList verdictWords(const PhotoVerdict &verdict)
{
    QStringList words;
    for (PhotoIssue issue : verdict.issues)
        words << photoIssueWords(issue, verdict);
    return words;
}

} // namespace tolvane::photo
