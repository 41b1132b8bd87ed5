/*
 * Builds the fixed-size enrolment window and turns its clicks and mouse signals into calls on the
 * database, photo, exam and report layers. Construction goes from the data components to the
 * controls bound to them, then the tab chain, the signal connections and the start texts. Record
 * buttons, searches, seat assignment and time stamping work on one shared dataset, ADOQuery1, and
 * the bound controls reach it through DataSource1. A captured or loaded picture first lands in the
 * preview, where mouse moves drive the crop tracker; releasing the crop frame stores the cropped
 * part through the dataset.
 */
#include "unit1.h"

#include "messages.h"

#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbedit.h"
#include "db/enrolfields.h"
#include "db/search.h"
#include "exam/commands.h"
#include "photo/acquisition.h"
#include "photo/capturecommands.h"
#include "photo/cropframe.h"
#include "photo/photostorage.h"
#include "photo/photoview.h"
#include "photo/picturedialog.h"
#include "photo/previewimage.h"
#include "report/unit2.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

namespace tolvane::app {

// The constructor does not set this pointer; whoever creates the window does. The destructor
// resets it.
TForm1 *Form1 = nullptr;
// Both print handlers call straight through this pointer, so it must be set before a print button
// can be clicked.
report::TForm2 *Form2 = nullptr;

namespace {

// Returns the pointer it was given, with its own type, so a control can be created, named and
// placed in one expression. Names are read as Latin-1, so they must stay plain ASCII; captions go
// through fromUtf8 instead.
template <class Widget>
Widget *place(Widget *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1StringView(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *caption, int left, int top, int width, int height)
{
    auto *label = place(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps Qt from guessing the format, so a caption that looks like markup is still
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    // The designer's text is the control's name until the window's creation handler replaces it.
    auto *edit = place(new QLineEdit(QLatin1StringView(name), parent), name, left, top, width, height);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *caption, int left, int top, int width,
                        int height)
{
    return place(new QPushButton(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

QGroupBox *makeGroup(QWidget *parent, const char *name, const char *caption, int left, int top, int width,
                     int height)
{
    return place(new QGroupBox(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

// A decoration line: a black one-pixel shape that takes no input.
QWidget *makeLine(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *line = place(new QFrame(parent), name, left, top, width, height);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::black);
    line->setPalette(palette);
    // Its own role: otherwise it would take the window's button-face role and fill with that.
    line->setBackgroundRole(QPalette::Window);
    // A child widget does not paint its own background by default. Without this the black palette
    // entry would have no visible effect.
    line->setAutoFillBackground(true);
    line->setFocusPolicy(Qt::NoFocus);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

// Binds the edit by field name through the given source. The edits made here share one source and
// so show the same record.
db::DBEdit *makeDBEdit(QWidget *parent, const char *name, db::DataSource *source, const char *field, int left,
                       int top, int width, int height)
{
    auto *edit = place(new db::DBEdit(parent), name, left, top, width, height);
    edit->setDataField(QLatin1StringView(field));
    edit->setDataSource(source);
    return edit;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    // Dialog frame: fixed size, no minimise or maximise button, close in the system menu.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    // No layout is used: controls sit at absolute positions, so the size must cover them. The
    // lowest groups end at 352 + 129 = 481 of 488, and the substring group ends at 312 + 337 = 649
    // of 655.
    setFixedSize(655, 488);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont font;
    // The designed face first; the fallbacks carry the Chinese captions where it is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    // Set on the window, the font passes down to the child controls, which set none of their own
    // here.
    font.setPointSize(8);
    setFont(font);

    // The order matters: createControls() takes the data source from createComponents(), the tab
    // chain and the connections need existing widgets, and FormCreate() replaces texts that the
    // controls were created with.
    createComponents();
    createControls();
    setTabOrderChain();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // Compared first, so that destroying a second window does not clear a pointer to one that is
    // still alive.
    if (Form1 == this)
        Form1 = nullptr;
}

QString TForm1::preferredInputMethod()
{
    return QStringLiteral("王码五笔型输入法86版");
}

// Each object gets a raw pointer to the one before it, connection to dataset to data source, so
// they must be created in this order and destroyed in reverse.
void TForm1::createComponents()
{
    ADOConnection1 = std::make_unique<db::Connection>();
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQuery1 = std::make_unique<db::Dataset>(ADOConnection1.get());
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    // Nothing is opened here. The dataset is opened later, by the connect command or by the
    // refresh button.
    ADOQuery1->setStatement(QString::fromLatin1(db::kDefaultStatement));
    DataSource1 = std::make_unique<db::DataSource>(ADOQuery1.get());
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    // One chooser serves both the record photo and the preview's file button; setPictureChooser()
    // replaces it for both.
    OpenPictureDialog1 = std::make_unique<photo::FilePictureChooser>();
}

// The window or a group box is the parent of each control, so Qt deletes them and the members are
// plain pointers. Positions are relative to the parent: Edit1 at (28, 16) in GroupBox1 at (8, 0)
// appears at (36, 16) in the window. Among siblings, a control created later lies above an earlier
// one.
void TForm1::createControls()
{
    // Connection group
    GroupBox1 = makeGroup(this, "GroupBox1", "SQL Server 2000数据库智能网络连接", 8, 0, 297, 49);
    Label2 = makeLabel(GroupBox1, "Label2", "User", 3, 24, 30, 13);
    Edit1 = makeEdit(GroupBox1, "Edit1", 28, 16, 21, 21);
    Label3 = makeLabel(GroupBox1, "Label3", "Password", 48, 24, 49, 13);
    Edit2 = makeEdit(GroupBox1, "Edit2", 96, 16, 22, 21);
    Edit2->setEchoMode(QLineEdit::Password);
    Label29 = makeLabel(GroupBox1, "Label29", "IP", 119, 24, 10, 13);
    Edit15 = makeEdit(GroupBox1, "Edit15", 129, 16, 65, 21);
    Label30 = makeLabel(GroupBox1, "Label30", "Port", 193, 24, 25, 13);
    Edit16 = makeEdit(GroupBox1, "Edit16", 213, 16, 33, 21);
    Button2 = makeButton(GroupBox1, "Button2", "连接...", 248, 16, 41, 25);
    // Enter in a plain edit triggers this button, because keyPressEvent() hands that key on to
    // QDialog. A focused push button takes over the default role while it has the focus.
    Button2->setDefault(true);

    // Record panel
    auto *source = DataSource1.get();
    Label4 = makeLabel(this, "Label4", "考试年份", 8, 56, 57, 13);
    DBEdit1 = makeDBEdit(this, "DBEdit1", source, "ExamYear", 8, 72, 49, 21);
    Label5 = makeLabel(this, "Label5", "姓名", 64, 56, 41, 13);
    DBEdit2 = makeDBEdit(this, "DBEdit2", source, "Name", 64, 72, 49, 21);
    Label6 = makeLabel(this, "Label6", "性别", 120, 56, 33, 13);
    DBEdit3 = makeDBEdit(this, "DBEdit3", source, "Sex", 120, 72, 33, 21);
    Label9 = makeLabel(this, "Label9", "身份证号", 8, 96, 65, 13);
    DBEdit4 = makeDBEdit(this, "DBEdit4", source, "IDCard", 8, 112, 145, 21);
    Label10 = makeLabel(this, "Label10", "学院", 8, 136, 49, 13);
    DBEdit5 = makeDBEdit(this, "DBEdit5", source, "College", 8, 152, 145, 21);
    Label11 = makeLabel(this, "Label11", "专业", 8, 176, 41, 13);
    DBEdit6 = makeDBEdit(this, "DBEdit6", source, "Major", 8, 192, 145, 21);
    Label12 = makeLabel(this, "Label12", "年级", 8, 216, 33, 13);
    DBEdit7 = makeDBEdit(this, "DBEdit7", source, "Grade", 8, 232, 41, 21);
    Label13 = makeLabel(this, "Label13", "电话", 56, 216, 41, 13);
    DBEdit8 = makeDBEdit(this, "DBEdit8", source, "Phone", 56, 232, 97, 21);

    // Photo view
    Label1 = makeLabel(this, "Label1", "相片", 224, 56, 24, 13);
    Label14 = makeLabel(this, "Label14", "（单击相选择相片）", 184, 72, 121, 13);
    DBImage1 = place(new photo::PhotoView(this), "DBImage1", 184, 96, 120, 160);
    DBImage1->setDataSource(source);
    // The caption has no shortcut letter, so the link does not serve the keyboard; it lets Qt's
    // accessibility layer report the label for the view.
    Label1->setBuddy(DBImage1);

    // Preview area: the frame is created after the preview so that it lies above it.
    Image1 = place(new photo::PreviewImage(this), "Image1", 320, 8, 320, 240);
    // Shape2 to Shape5 box the preview: x from 312 to 648 and y from 2 to 256, around a picture
    // area covering x 320 to 639 and y 8 to 247.
    Shape2 = makeLine(this, "Shape2", 312, 2, 1, 255);
    Shape3 = makeLine(this, "Shape3", 313, 2, 336, 1);
    Shape4 = makeLine(this, "Shape4", 648, 3, 1, 254);
    Shape5 = makeLine(this, "Shape5", 313, 256, 336, 1);
    Shape6 = makeLine(this, "Shape6", 7, 296, 641, 1);
    Shape7 = makeLine(this, "Shape7", 304, 88, 8, 1);
    Shape8 = makeLine(this, "Shape8", 648, 88, 13, 1);
    // The crop frame starts in the preview's top left corner. It is a sibling of Image1, not a
    // child, so its position is in window coordinates and includes the preview's offset of (320,
    // 8).
    Shape1 = place(new photo::CropFrame(this), "Shape1", 320, 8, 120, 160);
    // Starts on the same rectangle as Shape1. This is the shape whose area is grabbed when a crop
    // is stored.
    QRShape2 = place(new photo::CaptureShape(this), "QRShape2", 320, 8, 120, 160);

    // Record buttons
    Button8 = makeButton(this, "Button8", "|<<", 8, 264, 33, 25);
    Button9 = makeButton(this, "Button9", "<<", 40, 264, 33, 25);
    Button10 = makeButton(this, "Button10", ">>", 72, 264, 33, 25);
    Button11 = makeButton(this, "Button11", ">>|", 104, 264, 33, 25);
    Button3 = makeButton(this, "Button3", "增加", 144, 264, 33, 25);
    Button4 = makeButton(this, "Button4", "保存", 176, 264, 33, 25);
    Button5 = makeButton(this, "Button5", "取消", 208, 264, 33, 25);
    Button6 = makeButton(this, "Button6", "删除", 240, 264, 33, 25);
    Button7 = makeButton(this, "Button7", "刷新", 272, 264, 33, 25);

    // Crop coordinates (their designed captions are their names) and capture buttons
    Label7 = makeLabel(this, "Label7", "Label7", 312, 264, 32, 13);
    Label8 = makeLabel(this, "Label8", "Label8", 616, 264, 32, 13);
    // Overrides the left alignment from makeLabel(), so the text ends at the label's right edge,
    // 616 + 32 = 648, in line with the preview's border.
    Label8->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Button19 = makeButton(this, "Button19", "选择摄像头", 352, 264, 81, 25);
    Button1 = makeButton(this, "Button1", "拍照...", 440, 264, 73, 25);
    Button12 = makeButton(this, "Button12", "从文件装入...", 520, 264, 89, 25);
    // Made only now because it takes the frame, the capture shape and both coordinate labels,
    // which must exist first.
    m_cropTracker = std::make_unique<photo::CropTracker>(Shape1, QRShape2, Label7, Label8);

    // Exam arrangement group
    GroupBox2 = makeGroup(this, "GroupBox2", "排准考证和考试时间", 8, 304, 641, 41);
    Label15 = makeLabel(GroupBox2, "Label15", "[1]考场规模：", 8, 17, 144, 13);
    Edit3 = makeEdit(GroupBox2, "Edit3", 74, 13, 25, 21);
    // The starting room size. FormCreate() leaves Edit3 out of the edits it empties, so this value
    // survives.
    Edit3->setText(QStringLiteral("30"));
    Label16 = makeLabel(GroupBox2, "Label16", "人/考场", 98, 17, 49, 13);
    Label17 = makeLabel(GroupBox2, "Label17", "[2]", 152, 16, 17, 13);
    Button13 = makeButton(GroupBox2, "Button13", "排准考证...", 168, 11, 81, 25);
    Label28 = makeLabel(GroupBox2, "Label28", "[3]考试时间", 256, 16, 65, 13);
    Edit14 = makeEdit(GroupBox2, "Edit14", 323, 11, 249, 21);
    Button18 = makeButton(GroupBox2, "Button18", "执行...", 576, 11, 59, 25);

    // Exact-search group
    GroupBox3 = makeGroup(this, "GroupBox3", "任意组合精确查询及打印", 8, 352, 297, 129);
    Label18 = makeLabel(GroupBox3, "Label18", "姓名", 8, 24, 33, 13);
    Label19 = makeLabel(GroupBox3, "Label19", "身份证号", 112, 24, 57, 13);
    Label20 = makeLabel(GroupBox3, "Label20", "学院", 8, 48, 33, 13);
    Label21 = makeLabel(GroupBox3, "Label21", "专业", 8, 72, 33, 13);
    Label22 = makeLabel(GroupBox3, "Label22", "年级", 184, 72, 38, 13);
    Edit4 = makeEdit(GroupBox3, "Edit4", 40, 16, 57, 21);
    Edit5 = makeEdit(GroupBox3, "Edit5", 168, 16, 121, 21);
    Edit6 = makeEdit(GroupBox3, "Edit6", 40, 40, 249, 21);
    Edit7 = makeEdit(GroupBox3, "Edit7", 40, 64, 129, 21);
    Edit8 = makeEdit(GroupBox3, "Edit8", 216, 64, 73, 21);
    Button14 = makeButton(GroupBox3, "Button14", "任意组合精确查询...", 8, 96, 129, 25);
    Button15 = makeButton(GroupBox3, "Button15", "打印当前查找结果...", 160, 96, 129, 25);

    // Substring-search group
    GroupBox4 = makeGroup(this, "GroupBox4", "任意组合模糊查询及打印", 312, 352, 337, 129);
    Label23 = makeLabel(GroupBox4, "Label23", "姓名", 8, 24, 33, 13);
    Label24 = makeLabel(GroupBox4, "Label24", "身份证号", 112, 24, 57, 13);
    Label25 = makeLabel(GroupBox4, "Label25", "学院", 8, 48, 33, 13);
    Label26 = makeLabel(GroupBox4, "Label26", "专业", 8, 72, 33, 13);
    Label27 = makeLabel(GroupBox4, "Label27", "年级", 184, 72, 38, 13);
    Edit9 = makeEdit(GroupBox4, "Edit9", 40, 16, 57, 21);
    Edit10 = makeEdit(GroupBox4, "Edit10", 168, 16, 161, 21);
    Edit11 = makeEdit(GroupBox4, "Edit11", 40, 40, 289, 21);
    Edit12 = makeEdit(GroupBox4, "Edit12", 40, 64, 129, 21);
    Edit13 = makeEdit(GroupBox4, "Edit13", 216, 64, 113, 21);
    Button16 = makeButton(GroupBox4, "Button16", "任意组合模糊查询...", 8, 96, 153, 25);
    Button17 = makeButton(GroupBox4, "Button17", "打印当前查找结果...", 184, 96, 145, 25);

    // Every edit, bound or not, names its preferred input method. Qt has no per-widget
    // keyboard-layout switch, so the name is kept where a platform integration can read it.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        // findChildren() also searches inside the group boxes. The loop has to stay after the last
        // edit is created, or later ones would miss the property.
        edit->setProperty(kInputMethodProperty, preferredInputMethod());
        edit->setInputMethodHints(Qt::ImhNone);
    }
}

// Lists 44 controls: 19 buttons, 16 plain edits, 8 bound edits and the photo view. The order
// follows the work, not the control numbers; the substring group comes before the exact one. A new
// focusable control has to be added here to get a defined place.
QList<QWidget *> TForm1::tabOrder() const
{
    return {DBImage1, Button1,
            Edit1, Edit2, Edit15, Edit16, Button2,
            DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8,
            Button3, Button4, Button5, Button6, Button7,
            Button8, Button9, Button10, Button11,
            Button12,
            Edit3, Button13, Edit14, Button18,
            Edit9, Edit10, Edit11, Edit12, Edit13, Button16, Button17,
            Edit4, Edit5, Edit6, Edit7, Edit8, Button14, Button15,
            Button19};
}

// Each call puts the second widget right behind the first, so the pairs must be linked from front
// to back: first A to B, then B to C. The 44 entries give 43 calls.
void TForm1::setTabOrderChain()
{
    const QList<QWidget *> order = tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Must run once per window. The connections are not marked unique, so a second run would make each
// click call its handler twice.
void TForm1::connectHandlers()
{
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
    connect(Button16, &QPushButton::clicked, this, &TForm1::Button16Click);
    connect(DBImage1, &photo::PhotoView::clicked, this, &TForm1::DBImage1Click);
    // The view reads its value inside the dataset's notifications; the box comes after them.
    connect(DBImage1, &photo::PhotoView::decodeFailed, this, &TForm1::showPhotoError, Qt::QueuedConnection);
    connect(Button19, &QPushButton::clicked, this, &TForm1::Button19Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(Image1, &photo::PreviewImage::mouseMoved, this, &TForm1::Image1MouseMove);
    connect(Shape1, &photo::CropFrame::released, this, &TForm1::Shape1MouseUp);
    // Goes from the preview straight to the crop frame, with no method of the window in between;
    // the frame's own released signal is what leads to Shape1MouseUp().
    connect(Image1, &photo::PreviewImage::otherButtonReleased, Shape1, &photo::CropFrame::routeRelease);
    connect(Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
    connect(Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(Button17, &QPushButton::clicked, this, &TForm1::Button17Click);
}

// Takes ownership and destroys the previous chooser. It must not be null, because the handlers use
// the chooser without testing it.
void TForm1::setPictureChooser(std::unique_ptr<photo::PictureChooser> chooser)
{
    OpenPictureDialog1 = std::move(chooser);
}

// The library must stay alive while it is set. Passing nullptr goes back to the default one, since
// acquisition() tests the pointer on each call.
void TForm1::setAcquisition(photo::Acquisition *library)
{
    m_acquisition = library;
}

photo::Acquisition &TForm1::acquisition() const
{
    // The library is reached only when a capture command first needs it.
    return m_acquisition ? *m_acquisition : photo::defaultAcquisition();
}

// QDialog's own closeEvent() closes by calling reject(), so with this left empty the closeEvent()
// override below is what keeps the close button working.
void TForm1::reject()
{
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing never asks: a record being edited or inserted is simply dropped with the window.
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    // Esc is consumed here and never reaches QDialog. Another cancel key that QDialog recognises
    // would still end in the empty reject().
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them leaves the focus where the operator had it.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::showPhotoError(const QString &message)
{
    // The text is passed on as it is; the dialog sink adds the closing full stop.
    messages().error(message);
}

// ---- Event handlers -------------------------------------------------------

void TForm1::FormCreate()
{
    // Hidden explicitly before the window is first shown, since Qt would otherwise show it
    // together with its parent.
    QRShape2->setVisible(false);
    for (QLineEdit *edit : {Edit14, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit13, Edit1,
                            Edit2, Edit15, Edit16})
        edit->setText(QString());
    // Removes the designed captions, so the coordinate labels start out blank.
    Label7->setText(QString());
    Label8->setText(QString());
}

void TForm1::FormShow()
{
    // Overrides the tab order's first entry, the photo view, so that typing can start with the
    // login.
    Edit1->setFocus();
}

void TForm1::Button2Click()
{
    // The alias is set up before the connection is opened, and the message that follows reports
    // only the alias, not a successful login.
    db::ensureClientAlias(Edit15->text(), Edit16->text());
    messages().information(db::aliasConfiguredMessage());
    db::openEnrolment(*ADOConnection1, *ADOQuery1,
                      db::Login{.user = Edit1->text(), .password = Edit2->text(), .address = Edit15->text(),
                                .port = Edit16->text()});
    // Reached only when openEnrolment() returns. If it throws, the four fields keep their text for
    // another try.
    Edit1->setText(QString());
    Edit2->setText(QString());
    Edit15->setText(QString());
    Edit16->setText(QString());
}

void TForm1::Button8Click()
{
    // Jumping to either end gives no notice, unlike the single steps below.
    ADOQuery1->first();
}

void TForm1::Button9Click()
{
    // The move comes first and the test second, so bof() describes the position after the step
    // rather than before it.
    ADOQuery1->prior();
    if (ADOQuery1->bof())
        messages().information(QStringLiteral("移到记录头了！"));
}

void TForm1::Button10Click()
{
    // Mirrors Button9Click(), with eof() asked after the step.
    ADOQuery1->next();
    if (ADOQuery1->eof())
        messages().information(QStringLiteral("移到记录尾了！"));
}

void TForm1::Button11Click()
{
    ADOQuery1->last();
}

void TForm1::Button3Click()
{
    // Starts a new record that the bound edits fill in; Button4Click() then posts it or
    // Button5Click() cancels it.
    ADOQuery1->insert();
}

void TForm1::Button4Click()
{
    ADOQuery1->post();
}

void TForm1::Button5Click()
{
    ADOQuery1->cancel();
}

void TForm1::Button6Click()
{
    // Acts at once; this handler asks for no confirmation.
    ADOQuery1->remove();
}

void TForm1::Button7Click()
{
    // The dataset is closed first so that open() fetches the rows again.
    ADOQuery1->close();
    ADOQuery1->open();
}

void TForm1::Button14Click()
{
    // The texts are passed by position: name, ID card number, college, major, grade, as the
    // group's labels show. Changing the order would compare a text with the wrong field.
    db::runSearch(*ADOQuery1, {Edit4->text(), Edit5->text(), Edit6->text(), Edit7->text(), Edit8->text()},
                  db::SearchKind::Exact);
    // Appears whenever the search returns, whatever it found; the handler does not look at the
    // number of rows.
    messages().information(db::doneMessage());
}

void TForm1::Button16Click()
{
    // Same five positions as in Button14Click(), read from the other group's edits.
    db::runSearch(*ADOQuery1, {Edit9->text(), Edit10->text(), Edit11->text(), Edit12->text(), Edit13->text()},
                  db::SearchKind::Substring);
    messages().information(db::doneMessage());
}

void TForm1::DBImage1Click()
{
    // An empty result, such as after a cancelled choice, leaves the record untouched. A chosen
    // file goes straight to the record, without the preview or the crop.
    if (const auto path = OpenPictureDialog1->choose(this))
        photo::loadRecordPhotoFromFile(*ADOQuery1, *path);
}

void TForm1::Button19Click()
{
    // An empty message means there is nothing to report, so no box appears.
    const QString message = photo::sourceSelectionMessage(acquisition().selectSource(this));
    if (!message.isEmpty())
        messages().information(message);
}

void TForm1::Button1Click()
{
    // Fills only the preview; the record changes when the crop is stored. Without a picture, the
    // preview keeps the one it has.
    if (const auto picture = photo::takePicture(acquisition(), this))
        Image1->setPicture(*picture);
}

void TForm1::Button12Click()
{
    // Uses the same chooser as DBImage1Click(), but the picture goes to the preview, to be cropped
    // first.
    if (const auto picture = photo::loadPreviewFromFile(*OpenPictureDialog1, this))
        Image1->setPicture(*picture);
}

void TForm1::Image1MouseMove(int x, int y)
{
    // The coordinates are passed on as the preview reports them, with no range check here.
    m_cropTracker->move(x, y);
}

void TForm1::Shape1MouseUp()
{
    // The grab is an argument, so it is complete before storeCapture() begins to work on the
    // dataset.
    photo::storeCapture(photo::grabUnder(QRShape2), *ADOQuery1);
}

void TForm1::Button13Click()
{
    // The exam year is passed as a function, so DBEdit1 is read when assignSeats() asks for it,
    // not when the button is clicked. That matters because the bound edit's text follows the
    // dataset. The room size goes in as raw text.
    exam::assignSeats(*ADOQuery1, Edit3->text(), [this] { return DBEdit1->text(); });
    messages().information(db::doneMessage());
}

void TForm1::Button18Click()
{
    // The time is passed on exactly as typed; nothing is parsed or checked here.
    exam::stampExamTime(*ADOQuery1, Edit14->text());
    messages().information(db::doneMessage());
}

void TForm1::Button15Click()
{
    // Gives the preview no search and no group, so it makes no difference which group's print
    // button was used.
    Form2->preview();
}

void TForm1::Button17Click()
{
    Form2->preview();
}

} // namespace tolvane::app
