#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace tolvane::photo {

/// @brief The bounds a portrait must keep, from the `[photos]` group of the program's settings.
struct PhotoThresholds
{
    int faceHeightMinPercent = 50; ///< the face's height as a share of the frame's 160 pixels
    int faceHeightMaxPercent = 75;
    int centreWithin = 12; ///< pixels between the face's centre and the frame's middle column
    int greyMin = 70; ///< mean grey, 0 to 255
    int greyMax = 200;
    int greyDeviationMin = 30; ///< standard deviation of the grey values
    int laplacianVarianceMin = 60; ///< variance of the grey picture's Laplacian

    bool operator==(const PhotoThresholds &) const = default;
};

/// The thresholds of `Tolvane.ini`'s `[photos]` group (faceHeightMin, faceHeightMax, centreWithin,
/// greyMin, greyMax, greyDeviationMin, laplacianVarianceMin), each defaulting to PhotoThresholds'.
/// A value that is no whole number in its range is refused with an error naming the key and its range.
PhotoThresholds readPhotoThresholds();

/// @brief One way a portrait falls short of the photo standard.
enum class PhotoIssue {
    WrongSize, ///< not 120 × 160 pixels: nothing else is measured
    NoFace,
    SeveralFaces,
    FaceCut, ///< the one face reaches past the frame
    FaceTooSmall,
    FaceTooLarge,
    OffCentre,
    TooDark,
    TooBright,
    LowContrast,
    Blurred,
};

/// @brief What was measured on a portrait and which bounds it breaks.
struct PhotoVerdict
{
    QSize size;
    int faces = 0; ///< faces that reach into the portrait
    QRect face; ///< the one face, portrait coordinates; null unless faces is 1
    double faceHeightPercent = 0;
    double centreOffset = 0; ///< the face's centre minus the middle column, in pixels
    double meanGrey = 0;
    double greyDeviation = 0;
    double laplacianVariance = 0;
    QList<PhotoIssue> issues; ///< in the order of the enum; empty when the portrait passes

    bool passes() const { return issues.isEmpty(); }
};

/// Checks the 120 × 160 @p portrait against @p limits. @p faces are the faces found, in portrait
/// coordinates; they may reach past it (a face found in the whole picture, cut by the frame).
/// Grey, contrast and sharpness are measured inside the outermost rows and columns, where a stored
/// photo holds the frame's black outline.
PhotoVerdict checkPortrait(const QImage &portrait, const QList<QRect> &faces, const PhotoThresholds &limits);

class FaceDetector;

/// Checks a stored photo value (BMP bytes, with or without the 8-byte prefix): decoded within the
/// bounds of every decode, then searched for faces by @p detector, then checked. Without a cascade
/// the face checks are left out and the others made. Throws Error "Bitmap image is not valid" for
/// bytes that are no bitmap.
PhotoVerdict checkStoredPhoto(const QByteArray &value, FaceDetector &detector, const PhotoThresholds &limits);

/// Whether @p issue is about the face, and so needs the detector.
bool isFaceIssue(PhotoIssue issue);

/// The window's short words for @p issue of @p verdict ("脸太小", "太暗", "模糊" …).
QString photoIssueWords(PhotoIssue issue, const PhotoVerdict &verdict);
/// The command line's English for @p issue, with the measure that breaks the bound.
QString photoIssueDescription(PhotoIssue issue, const PhotoVerdict &verdict, const PhotoThresholds &limits);

/// The window's words for each issue of @p verdict, in order; none when it passes.
QStringList verdictWords(const PhotoVerdict &verdict);

} // namespace tolvane::photo
