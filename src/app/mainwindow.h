#pragma once

#include "windowcontrols.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace tolvane::db {
class Connection;
class DataSource;
class Dataset;
} // namespace tolvane::db

namespace tolvane::photo {
class Acquisition;
class PictureChooser;
class VideoStream;
} // namespace tolvane::photo

namespace tolvane::widgets {
class CaptureShape;
class CropTracker;
class FaceFraming;
class PreviewImage;
class TicketPreview;
} // namespace tolvane::widgets

namespace tolvane::app {

/// @brief The main window: builds its controls from the control table and wires each button to one command.
///
/// Controls keep their designer names as object names, for accessibility and automation;
/// code reaches them through the named handles of controls(). Each slot runs one command of the layers below and shows the outcome; errors are
/// left to the application's error box.
class MainWindow : public QDialog
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Every text edit names this input method as its preferred one (dynamic property below).
    static QString preferredInputMethod();
    static constexpr const char *kInputMethodProperty = "preferredInputMethod";

    /// The enrolment connection (`ADOConnection1`) and dataset (`ADOQuery1`) the controls work on.
    db::Connection &connection() const { return *m_connection; }
    db::Dataset &dataset() const { return *m_dataset; }

    /// The picture chooser behind `OpenPictureDialog1`; tests put a fixed one in.
    void setPictureChooser(std::unique_ptr<photo::PictureChooser> chooser);
    /// The acquisition library the capture commands use (not owned); the SANE one by default.
    void setAcquisition(photo::Acquisition *library);
    /// The ticket report's window the print commands open (not owned); without one they do nothing.
    void setTicketPreview(widgets::TicketPreview *preview);

    /// What places the frame on faces and keeps the photo checks' label.
    widgets::FaceFraming &faceFraming() const { return *m_faceFraming; }

    /// The controls by what they do, looked up once when the window was made.
    const MainWindowControls &controls() const { return m_ui; }

    /// The focusable controls in tab order, first to last.
    QList<QWidget *> tabOrder() const;

public Q_SLOTS:
    /// Esc must not close the window: rejecting does nothing.
    void reject() override;

    void connectToServer();
    void firstRecord();
    void previousRecord();
    void nextRecord();
    void lastRecord();
    void addRecord();
    void saveRecord();
    void cancelRecord();
    void deleteRecord();
    void refreshRecords();
    void searchExact();
    void searchSubstring();
    void loadRecordPhoto();
    void selectCamera();
    void takePicture();
    void loadPictureFile();
    void moveCropFrame(int x, int y);
    void captureCrop();
    /// The store key (F2): stores the frame as a click on it does; nothing while the frame is hidden.
    void storeCropByKey();
    void assignSeats();
    void stampExamTime();
    void printFoundTickets();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createComponents();
    void createControls();
    void connectCommands();
    void setTabOrderChain();
    void clearStartTexts();
    void showPhotoError(const QString &message);
    void showNotice(const QString &text);
    void createFaceFraming();
    void showStillPicture(const QImage &picture);
    photo::Acquisition &acquisition() const;

    // Members die in reverse order: the data source before the dataset, the dataset before its connection.
    std::unique_ptr<db::Connection> m_connection;
    std::unique_ptr<db::Dataset> m_dataset;
    std::unique_ptr<db::DataSource> m_dataSource;
    std::unique_ptr<photo::PictureChooser> m_pictureChooser;

    MainWindowControls m_ui;
    std::unique_ptr<widgets::CropTracker> m_cropTracker;
    std::unique_ptr<widgets::FaceFraming> m_faceFraming;
    photo::Acquisition *m_acquisition = nullptr;
    photo::VideoStream *m_videoStream = nullptr; // a child of the window, object name "VideoStream1"
    QPointer<widgets::TicketPreview> m_ticketPreview;
};

} // namespace tolvane::app
