#pragma once

#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane::db {
class Connection;
class DataSource;
class Dataset;
class DBEdit;
} // namespace tolvane::db

namespace tolvane::photo {
class Acquisition;
class CaptureShape;
class CropFrame;
class CropTracker;
class PhotoView;
class PictureChooser;
class PreviewImage;
} // namespace tolvane::photo

namespace tolvane::report {
class TForm2;
} // namespace tolvane::report

namespace tolvane::app {

/// @brief The main window: a fixed-size dialog-framed window with every control at its designed place.
///
/// Controls carry their designer names as members and object names. Each handler reads
/// its controls, runs one command of the layers below and shows the outcome; errors are
/// left to the application's error box.
class TForm1 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    /// Every text edit names this input method as its preferred one (dynamic property below).
    static QString preferredInputMethod();
    static constexpr const char *kInputMethodProperty = "preferredInputMethod";

    /// The picture chooser behind `OpenPictureDialog1`; tests put a fixed one in.
    void setPictureChooser(std::unique_ptr<photo::PictureChooser> chooser);
    /// The acquisition library the capture commands use (not owned); the SANE one by default.
    void setAcquisition(photo::Acquisition *library);

    // Non-visual components. Members die in reverse order: the data source before the
    // dataset, the dataset before its connection.
    std::unique_ptr<db::Connection> ADOConnection1;
    std::unique_ptr<db::Dataset> ADOQuery1;
    std::unique_ptr<db::DataSource> DataSource1;
    std::unique_ptr<photo::PictureChooser> OpenPictureDialog1;

    // Connection group
    QGroupBox *GroupBox1;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *Label3;
    QLineEdit *Edit2;
    QLabel *Label29;
    QLineEdit *Edit15;
    QLabel *Label30;
    QLineEdit *Edit16;
    QPushButton *Button2;

    // Record panel
    QLabel *Label4;
    db::DBEdit *DBEdit1;
    QLabel *Label5;
    db::DBEdit *DBEdit2;
    QLabel *Label6;
    db::DBEdit *DBEdit3;
    QLabel *Label9;
    db::DBEdit *DBEdit4;
    QLabel *Label10;
    db::DBEdit *DBEdit5;
    QLabel *Label11;
    db::DBEdit *DBEdit6;
    QLabel *Label12;
    db::DBEdit *DBEdit7;
    QLabel *Label13;
    db::DBEdit *DBEdit8;

    // Photo view
    QLabel *Label1;
    QLabel *Label14;
    photo::PhotoView *DBImage1;

    // Preview area
    photo::PreviewImage *Image1;
    photo::CropFrame *Shape1;
    photo::CaptureShape *QRShape2;
    QWidget *Shape2;
    QWidget *Shape3;
    QWidget *Shape4;
    QWidget *Shape5;
    QWidget *Shape6;
    QWidget *Shape7;
    QWidget *Shape8;

    // Record buttons
    QPushButton *Button8;
    QPushButton *Button9;
    QPushButton *Button10;
    QPushButton *Button11;
    QPushButton *Button3;
    QPushButton *Button4;
    QPushButton *Button5;
    QPushButton *Button6;
    QPushButton *Button7;

    // Crop coordinates and capture buttons
    QLabel *Label7;
    QLabel *Label8;
    QPushButton *Button19;
    QPushButton *Button1;
    QPushButton *Button12;

    // Exam arrangement group
    QGroupBox *GroupBox2;
    QLabel *Label15;
    QLineEdit *Edit3;
    QLabel *Label16;
    QLabel *Label17;
    QPushButton *Button13;
    QLabel *Label28;
    QLineEdit *Edit14;
    QPushButton *Button18;

    // Exact-search group
    QGroupBox *GroupBox3;
    QLabel *Label18;
    QLabel *Label19;
    QLabel *Label20;
    QLabel *Label21;
    QLabel *Label22;
    QLineEdit *Edit4;
    QLineEdit *Edit5;
    QLineEdit *Edit6;
    QLineEdit *Edit7;
    QLineEdit *Edit8;
    QPushButton *Button14;
    QPushButton *Button15;

    // Substring-search group
    QGroupBox *GroupBox4;
    QLabel *Label23;
    QLabel *Label24;
    QLabel *Label25;
    QLabel *Label26;
    QLabel *Label27;
    QLineEdit *Edit9;
    QLineEdit *Edit10;
    QLineEdit *Edit11;
    QLineEdit *Edit12;
    QLineEdit *Edit13;
    QPushButton *Button16;
    QPushButton *Button17;

    // Event handlers
    void FormCreate();
    void FormShow();
    void Button2Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button14Click();
    void Button16Click();
    void DBImage1Click();
    void Button19Click();
    void Button1Click();
    void Button12Click();
    void Image1MouseMove(int x, int y);
    void Shape1MouseUp();
    void Button13Click();
    void Button18Click();
    void Button15Click();
    void Button17Click();

    /// The focusable controls in tab order, first to last.
    QList<QWidget *> tabOrder() const;

public Q_SLOTS:
    /// Esc must not close the window: rejecting does nothing.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createComponents();
    void createControls();
    void connectHandlers();
    void setTabOrderChain();
    void showPhotoError(const QString &message);
    photo::Acquisition &acquisition() const;

    std::unique_ptr<photo::CropTracker> m_cropTracker;
    photo::Acquisition *m_acquisition = nullptr;
};

/// The main window, valid from its creation at start-up until exit.
extern TForm1 *Form1;
/// The hidden report window, created right after the main window and valid until exit.
extern report::TForm2 *Form2;

} // namespace tolvane::app
