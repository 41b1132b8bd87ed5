/*
 * Supplies the table from which the main window is built, one row per control, with fixed pixel
 * positions instead of layouts. MainWindow::createControls() walks the rows from first to last and
 * turns each into a widget, so a row's position decides both when its control is made and how it
 * is stacked against its siblings. Captions of enrolment fields are looked up in the core field
 * table through caption(), so a label beside a bound edit and the one in a search group read the
 * same. The table is built once, on the first call, and later calls return a view of the same
 * rows.
 */
#include "controltable.h"

#include "core/enrolfields.h"

namespace tolvane::app {

namespace {

/// The caption of the field named @p field, from the one table of field captions.
const char *caption(const char *field)
{
    // The name is turned into an index first because the field table is read by position. The
    // lookup goes by the dataset's field name, such as "ExamYear", and not by the text shown to
    // the user.
    const int index = core::fieldIndex(QString::fromLatin1(field));
    // A name passed here must be one the field table knows, and its entry must have a caption. The
    // index is tested first, so the table is not read with a negative one. Q_ASSERT is compiled
    // out of release builds, which makes this a check on the rows below during development and not
    // a way to handle bad names at run time.
    Q_ASSERT(index >= 0 && core::enrolFields()[index].caption);
    // The pointer is handed on without copying the text. ControlRow stores just this pointer, so
    // the caption in the field table has to stay valid for as long as the control table is used.
    return core::enrolFields()[index].caption;
}

} // namespace

// A parent's row must come before its children's, because createControls() finds parents among the
// rows already made and falls back to the window when the name is not there. Rectangles are
// relative to the parent: Edit1 at x 28 in GroupBox1, itself at x 8, stands at x 36 of the window.
// CropFrame and CaptureShape start with the same rectangle, at the picture's top left corner;
// being 120 by 160 on a 320 by 240 picture, they have 200 pixels of room to the right and 80
// downwards. An Edit row's caption becomes its starting text, as the 30 of Edit3.
std::span<const ControlRow> mainWindowControls()
{
    // The preview area's frame comes after the picture so that it lies above it. The crop
    // coordinates' designed captions are their own names, cleared when the window is made.
    static const ControlRow controls[] = {
        {"GroupBox1", ControlKind::Group, "SQL Server 2000数据库智能网络连接", {8, 0, 297, 49}, "Form1"},
        {"Label2", ControlKind::Label, "User", {3, 24, 30, 13}, "GroupBox1"},
        {"Edit1", ControlKind::Edit, "", {28, 16, 21, 21}, "GroupBox1"},
        {"Label3", ControlKind::Label, "Password", {48, 24, 49, 13}, "GroupBox1"},
        {"Edit2", ControlKind::Edit, "", {96, 16, 22, 21}, "GroupBox1"},
        {"Label29", ControlKind::Label, "IP", {119, 24, 10, 13}, "GroupBox1"},
        {"Edit15", ControlKind::Edit, "", {129, 16, 65, 21}, "GroupBox1"},
        {"Label30", ControlKind::Label, "Port", {193, 24, 25, 13}, "GroupBox1"},
        {"Edit16", ControlKind::Edit, "", {213, 16, 33, 21}, "GroupBox1"},
        {"Button2", ControlKind::Button, "连接...", {248, 16, 41, 25}, "GroupBox1"},
        {"Label4", ControlKind::Label, caption("ExamYear"), {8, 56, 57, 13}, "Form1"},
        {"DBEdit1", ControlKind::BoundEdit, "", {8, 72, 49, 21}, "Form1", "ExamYear"},
        {"Label5", ControlKind::Label, caption("Name"), {64, 56, 41, 13}, "Form1"},
        {"DBEdit2", ControlKind::BoundEdit, "", {64, 72, 49, 21}, "Form1", "Name"},
        {"Label6", ControlKind::Label, caption("Sex"), {120, 56, 33, 13}, "Form1"},
        {"DBEdit3", ControlKind::BoundEdit, "", {120, 72, 33, 21}, "Form1", "Sex"},
        {"Label9", ControlKind::Label, caption("IDCard"), {8, 96, 65, 13}, "Form1"},
        {"DBEdit4", ControlKind::BoundEdit, "", {8, 112, 145, 21}, "Form1", "IDCard"},
        {"Label10", ControlKind::Label, caption("College"), {8, 136, 49, 13}, "Form1"},
        {"DBEdit5", ControlKind::BoundEdit, "", {8, 152, 145, 21}, "Form1", "College"},
        {"Label11", ControlKind::Label, caption("Major"), {8, 176, 41, 13}, "Form1"},
        {"DBEdit6", ControlKind::BoundEdit, "", {8, 192, 145, 21}, "Form1", "Major"},
        {"Label12", ControlKind::Label, caption("Grade"), {8, 216, 33, 13}, "Form1"},
        {"DBEdit7", ControlKind::BoundEdit, "", {8, 232, 41, 21}, "Form1", "Grade"},
        {"Label13", ControlKind::Label, caption("Phone"), {56, 216, 41, 13}, "Form1"},
        {"DBEdit8", ControlKind::BoundEdit, "", {56, 232, 97, 21}, "Form1", "Phone"},
        {"Label1", ControlKind::Label, caption("Photo"), {224, 56, 24, 13}, "Form1"},
        {"Label14", ControlKind::Label, "（单击相选择相片）", {184, 72, 121, 13}, "Form1"},
        {"DBImage1", ControlKind::PhotoView, "", {184, 96, 120, 160}, "Form1"},
        {"Image1", ControlKind::PreviewImage, "", {320, 8, 320, 240}, "Form1"},
        {"Shape2", ControlKind::Line, "", {312, 2, 1, 255}, "Form1"},
        {"Shape3", ControlKind::Line, "", {313, 2, 336, 1}, "Form1"},
        {"Shape4", ControlKind::Line, "", {648, 3, 1, 254}, "Form1"},
        {"Shape5", ControlKind::Line, "", {313, 256, 336, 1}, "Form1"},
        {"Shape6", ControlKind::Line, "", {7, 296, 641, 1}, "Form1"},
        {"Shape7", ControlKind::Line, "", {304, 88, 8, 1}, "Form1"},
        {"Shape8", ControlKind::Line, "", {648, 88, 13, 1}, "Form1"},
        {"Shape1", ControlKind::CropFrame, "", {320, 8, 120, 160}, "Form1"},
        {"QRShape2", ControlKind::CaptureShape, "", {320, 8, 120, 160}, "Form1"},
        {"Button8", ControlKind::Button, "|<<", {8, 264, 33, 25}, "Form1"},
        {"Button9", ControlKind::Button, "<<", {40, 264, 33, 25}, "Form1"},
        {"Button10", ControlKind::Button, ">>", {72, 264, 33, 25}, "Form1"},
        {"Button11", ControlKind::Button, ">>|", {104, 264, 33, 25}, "Form1"},
        {"Button3", ControlKind::Button, "增加", {144, 264, 33, 25}, "Form1"},
        {"Button4", ControlKind::Button, "保存", {176, 264, 33, 25}, "Form1"},
        {"Button5", ControlKind::Button, "取消", {208, 264, 33, 25}, "Form1"},
        {"Button6", ControlKind::Button, "删除", {240, 264, 33, 25}, "Form1"},
        {"Button7", ControlKind::Button, "刷新", {272, 264, 33, 25}, "Form1"},
        {"Label7", ControlKind::Label, "Label7", {312, 264, 32, 13}, "Form1"},
        {"Label8", ControlKind::Label, "Label8", {616, 264, 32, 13}, "Form1"},
        {"Button19", ControlKind::Button, "选择摄像头", {352, 264, 81, 25}, "Form1"},
        {"Button1", ControlKind::Button, "拍照...", {440, 264, 73, 25}, "Form1"},
        {"Button12", ControlKind::Button, "从文件装入...", {520, 264, 89, 25}, "Form1"},
        {"GroupBox2", ControlKind::Group, "排准考证和考试时间", {8, 304, 641, 41}, "Form1"},
        {"Label15", ControlKind::Label, "[1]考场规模：", {8, 17, 144, 13}, "GroupBox2"},
        {"Edit3", ControlKind::Edit, "30", {74, 13, 25, 21}, "GroupBox2"},
        {"Label16", ControlKind::Label, "人/考场", {98, 17, 49, 13}, "GroupBox2"},
        {"Label17", ControlKind::Label, "[2]", {152, 16, 17, 13}, "GroupBox2"},
        {"Button13", ControlKind::Button, "排准考证...", {168, 11, 81, 25}, "GroupBox2"},
        {"Label28", ControlKind::Label, "[3]考试时间", {256, 16, 65, 13}, "GroupBox2"},
        {"Edit14", ControlKind::Edit, "", {323, 11, 249, 21}, "GroupBox2"},
        {"Button18", ControlKind::Button, "执行...", {576, 11, 59, 25}, "GroupBox2"},
        {"GroupBox3", ControlKind::Group, "任意组合精确查询及打印", {8, 352, 297, 129}, "Form1"},
        {"Label18", ControlKind::Label, caption("Name"), {8, 24, 33, 13}, "GroupBox3"},
        {"Label19", ControlKind::Label, caption("IDCard"), {112, 24, 57, 13}, "GroupBox3"},
        {"Label20", ControlKind::Label, caption("College"), {8, 48, 33, 13}, "GroupBox3"},
        {"Label21", ControlKind::Label, caption("Major"), {8, 72, 33, 13}, "GroupBox3"},
        {"Label22", ControlKind::Label, caption("Grade"), {184, 72, 38, 13}, "GroupBox3"},
        {"Edit4", ControlKind::Edit, "", {40, 16, 57, 21}, "GroupBox3"},
        {"Edit5", ControlKind::Edit, "", {168, 16, 121, 21}, "GroupBox3"},
        {"Edit6", ControlKind::Edit, "", {40, 40, 249, 21}, "GroupBox3"},
        {"Edit7", ControlKind::Edit, "", {40, 64, 129, 21}, "GroupBox3"},
        {"Edit8", ControlKind::Edit, "", {216, 64, 73, 21}, "GroupBox3"},
        {"Button14", ControlKind::Button, "任意组合精确查询...", {8, 96, 129, 25}, "GroupBox3"},
        {"Button15", ControlKind::Button, "打印当前查找结果...", {160, 96, 129, 25}, "GroupBox3"},
        {"GroupBox4", ControlKind::Group, "任意组合模糊查询及打印", {312, 352, 337, 129}, "Form1"},
        {"Label23", ControlKind::Label, caption("Name"), {8, 24, 33, 13}, "GroupBox4"},
        {"Label24", ControlKind::Label, caption("IDCard"), {112, 24, 57, 13}, "GroupBox4"},
        {"Label25", ControlKind::Label, caption("College"), {8, 48, 33, 13}, "GroupBox4"},
        {"Label26", ControlKind::Label, caption("Major"), {8, 72, 33, 13}, "GroupBox4"},
        {"Label27", ControlKind::Label, caption("Grade"), {184, 72, 38, 13}, "GroupBox4"},
        {"Edit9", ControlKind::Edit, "", {40, 16, 57, 21}, "GroupBox4"},
        {"Edit10", ControlKind::Edit, "", {168, 16, 161, 21}, "GroupBox4"},
        {"Edit11", ControlKind::Edit, "", {40, 40, 289, 21}, "GroupBox4"},
        {"Edit12", ControlKind::Edit, "", {40, 64, 129, 21}, "GroupBox4"},
        {"Edit13", ControlKind::Edit, "", {216, 64, 113, 21}, "GroupBox4"},
        {"Button16", ControlKind::Button, "任意组合模糊查询...", {8, 96, 153, 25}, "GroupBox4"},
        {"Button17", ControlKind::Button, "打印当前查找结果...", {184, 96, 145, 25}, "GroupBox4"},
    };
    // The span only refers to the array and takes its length from it, so a new row needs no count
    // changed. The array has to stay static: with an ordinary local one the caller would be left
    // with a view of destroyed rows.
    return controls;
}

} // namespace tolvane::app
