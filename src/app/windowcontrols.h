#pragma once

#include "db/search.h"

#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tolvane::widgets {
class CaptureShape;
class CropFrame;
class DBEdit;
class PhotoView;
class PreviewImage;
} // namespace tolvane::widgets

namespace tolvane::app {

/// @brief The five edits of one search group.
struct SearchEdits
{
    QLineEdit *name = nullptr;
    QLineEdit *idCard = nullptr;
    QLineEdit *college = nullptr;
    QLineEdit *major = nullptr;
    QLineEdit *grade = nullptr;

    /// What the operator typed, as the search takes it.
    db::SearchTexts texts() const;
};

/// @brief The edits bound to the current record's fields.
struct RecordEdits
{
    widgets::DBEdit *examYear = nullptr;
    widgets::DBEdit *name = nullptr;
    widgets::DBEdit *sex = nullptr;
    widgets::DBEdit *idCard = nullptr;
    widgets::DBEdit *college = nullptr;
    widgets::DBEdit *major = nullptr;
    widgets::DBEdit *grade = nullptr;
    widgets::DBEdit *phone = nullptr;

    /// The eight edits in field order, exam year first.
    QList<widgets::DBEdit *> all() const;
};

/// @brief The main window's controls that code works with, by what each does.
///
/// Filled once from the control table's object names (findMainWindowControls); the window,
/// and tests that drive it, reach controls through these handles only.
struct MainWindowControls
{
    // Server login.
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *port = nullptr;
    QPushButton *connect = nullptr;

    // The current record.
    RecordEdits record;
    QLabel *photoCaption = nullptr;
    widgets::PhotoView *recordPhoto = nullptr;
    QPushButton *firstRecord = nullptr;
    QPushButton *previousRecord = nullptr;
    QPushButton *nextRecord = nullptr;
    QPushButton *lastRecord = nullptr;
    QPushButton *addRecord = nullptr;
    QPushButton *saveRecord = nullptr;
    QPushButton *cancelRecord = nullptr;
    QPushButton *deleteRecord = nullptr;
    QPushButton *refreshRecords = nullptr;

    // The picture and its crop.
    widgets::PreviewImage *picture = nullptr;
    widgets::CropFrame *cropFrame = nullptr;
    widgets::CaptureShape *captureShape = nullptr;
    QLabel *cropX = nullptr;
    QLabel *cropY = nullptr;
    QPushButton *selectCamera = nullptr;
    QPushButton *takePicture = nullptr;
    QPushButton *loadPictureFile = nullptr;

    // Seats and exam time.
    QLineEdit *roomSize = nullptr;
    QPushButton *assignSeats = nullptr;
    QLineEdit *examTime = nullptr;
    QPushButton *stampExamTime = nullptr;

    // The two search groups, each with its print button.
    SearchEdits exactSearch;
    QPushButton *searchExact = nullptr;
    QPushButton *printExact = nullptr;
    SearchEdits substringSearch;
    QPushButton *searchSubstring = nullptr;
    QPushButton *printSubstring = nullptr;
};

/// Looks the main window's controls up below @p root by their object names. A control that is
/// missing or of another type is a programming error: the program stops with its name.
MainWindowControls findMainWindowControls(const QWidget &root);

} // namespace tolvane::app
