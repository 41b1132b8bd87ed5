/*
 * Turns the object names of the main window's controls into typed pointers, so that other code can
 * work with roles such as saveRecord instead of designer names such as Button4.
 * findMainWindowControls puts one Finder on the root widget and runs it over every handle of the
 * struct. The first lookup that fails ends the program, so a struct that is returned holds no null
 * handle, and the members that read or list the handles rely on that.
 */
#include "windowcontrols.h"

#include "widgets/cropframe.h"
#include "widgets/dbedit.h"
#include "widgets/photoview.h"
#include "widgets/previewimage.h"

#include <QLabel>
#include <QLatin1StringView>
#include <QLineEdit>
#include <QPushButton>

namespace tolvane::app {

namespace {

/// @brief Finds controls below one root by object name, stopping the program on a missing one.
class Finder
{
public:
    // Keeps a reference only, so the root widget must outlive the finder.
    explicit Finder(const QWidget &root)
        : m_root(root)
    {
    }

    // The widget type is deduced from the handle, so the type declared in the struct decides which
    // class is looked for.
    template <class Widget>
    void operator()(Widget *&handle, const char *name) const
    {
        // The search goes through all levels, so controls inside group boxes are found too. A
        // control with the right name but another class gives null, just like a missing one.
        handle = m_root.findChild<Widget *>(QLatin1StringView(name));
        if (!handle)
            qFatal("The main window has no control %s of the expected type", name);
    }

private:
    const QWidget &m_root;
};

} // namespace

db::SearchTexts SearchEdits::texts() const
{
    // Reads through all five pointers unchecked, so the struct must have been filled first. The
    // texts go on as typed, untrimmed.
    return {.name = name->text(), .idCard = idCard->text(), .college = college->text(), .major = major->text(),
            .grade = grade->text()};
}

QList<widgets::DBEdit *> RecordEdits::all() const
{
    return {examYear, name, sex, idCard, college, major, grade, phone};
}

MainWindowControls findMainWindowControls(const QWidget &root)
{
    const Finder find(root);
    MainWindowControls c;
    find(c.user, "Edit1");
    find(c.password, "Edit2");
    find(c.address, "Edit15");
    find(c.port, "Edit16");
    find(c.connect, "Button2");

    find(c.record.examYear, "DBEdit1");
    find(c.record.name, "DBEdit2");
    find(c.record.sex, "DBEdit3");
    find(c.record.idCard, "DBEdit4");
    find(c.record.college, "DBEdit5");
    find(c.record.major, "DBEdit6");
    find(c.record.grade, "DBEdit7");
    find(c.record.phone, "DBEdit8");
    find(c.photoCaption, "Label1");
    find(c.recordPhoto, "DBImage1");
    find(c.firstRecord, "Button8");
    find(c.previousRecord, "Button9");
    find(c.nextRecord, "Button10");
    find(c.lastRecord, "Button11");
    find(c.addRecord, "Button3");
    find(c.saveRecord, "Button4");
    find(c.cancelRecord, "Button5");
    find(c.deleteRecord, "Button6");
    find(c.refreshRecords, "Button7");

    find(c.picture, "Image1");
    find(c.cropFrame, "Shape1");
    find(c.captureShape, "QRShape2");
    find(c.cropX, "Label7");
    find(c.cropY, "Label8");
    find(c.selectCamera, "Button19");
    find(c.takePicture, "Button1");
    find(c.loadPictureFile, "Button12");

    find(c.roomSize, "Edit3");
    find(c.assignSeats, "Button13");
    find(c.examTime, "Edit14");
    find(c.stampExamTime, "Button18");

    // Both search groups have the same types, so a name swapped between them would still be found;
    // only the names here keep Edit4 to Edit8 apart from Edit9 to Edit13.
    find(c.exactSearch.name, "Edit4");
    find(c.exactSearch.idCard, "Edit5");
    find(c.exactSearch.college, "Edit6");
    find(c.exactSearch.major, "Edit7");
    find(c.exactSearch.grade, "Edit8");
    find(c.searchExact, "Button14");
    find(c.printExact, "Button15");
    find(c.substringSearch.name, "Edit9");
    find(c.substringSearch.idCard, "Edit10");
    find(c.substringSearch.college, "Edit11");
    find(c.substringSearch.major, "Edit12");
    find(c.substringSearch.grade, "Edit13");
    find(c.searchSubstring, "Button16");
    find(c.printSubstring, "Button17");
    return c;
}

} // namespace tolvane::app
