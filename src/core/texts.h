#pragma once

#include <QString>

/// The texts the operator reads in information boxes and progress windows, written once
/// so the window and the command line say the same thing.
namespace tolvane::texts {

/// Ends a successful batch or search command ("the operation completed").
inline QString done() { return QStringLiteral("本操作成功完成"); }

/// Shown once the client alias is in place, before the connection is tried.
inline QString aliasConfigured() { return QStringLiteral("客户端Net-Library自动配置完成!请按OK键开始与SQL服务器通信!"); }

/// A connect to a network server with the user name field left empty.
inline QString emptyUser() { return QStringLiteral("用户名为空，请输入用户名"); }

/// The previous-record command reached the first record.
inline QString atFirstRecord() { return QStringLiteral("移到记录头了！"); }

/// The next-record command reached the last record.
inline QString atLastRecord() { return QStringLiteral("移到记录尾了！"); }

/// The camera selection ended without a device.
inline QString noCameraChosen() { return QStringLiteral("你没有选择摄像头设备！"); }

/// The camera selection ended with a device, which later sessions keep.
inline QString cameraChosen() { return QStringLiteral("你选择好了摄像头设备，如果设备未变，下次不必再选择！"); }

/// The progress window while the tickets are sent to the printer.
inline QString printing() { return QStringLiteral("正在打印..."); }

/// The button that stops a long production.
inline QString cancel() { return QStringLiteral("取消"); }

/// An identity-card number that is neither 18 characters (17 digits and a digit or "X") nor 15 digits.
inline QString idCardMalformed()
{
    return QStringLiteral("身份证号应为18位（末位可为X）或15位数字");
}

/// The 18th character of an identity-card number is not its check character @p expected.
inline QString idCardCheckCharacter(QChar expected)
{
    return QStringLiteral("身份证号校验码错误，应为%1").arg(expected);
}

/// The birth date inside an identity-card number is not a real date.
inline QString idCardBirthDate()
{
    return QStringLiteral("身份证号中的出生日期无效");
}

/// The sex digit of an identity-card number disagrees with the record's sex.
inline QString idCardSexDigit()
{
    return QStringLiteral("身份证号的性别码与性别不符");
}

/// A first-generation 15-digit number: a notice, not a fault.
inline QString idCardOldNumber()
{
    return QStringLiteral("15位旧身份证号");
}

/// More than one record holds the same identity-card number.
inline QString idCardDuplicate()
{
    return QStringLiteral("身份证号重复");
}

/// More than one record sits on the same seat of the same room.
inline QString seatDuplicate()
{
    return QStringLiteral("考场座位重复");
}

/// The name of a print job of @p tickets tickets: CUPS shows it to every user, so it holds no candidate's data.
inline QString ticketsJob(int tickets)
{
    return QStringLiteral("准考证 %1 张").arg(tickets);
}

/// The name of a print job of @p pages room sign-in sheets.
inline QString rostersJob(int pages)
{
    return QStringLiteral("考场签到表 %1 页").arg(pages);
}

/// A job waits in the stopped queue @p printer.
inline QString queueStopped(const QString &printer)
{
    return QStringLiteral("打印队列%1已停止，作业将在队列启动后打印！").arg(printer);
}

/// The print preview's title.
inline QString printPreview()
{
    return QStringLiteral("打印预览");
}

/// The reports the preview offers, and the name of the choice between them.
inline QString ticketsReport()
{
    return QStringLiteral("准考证");
}

inline QString rostersReport()
{
    return QStringLiteral("考场签到表");
}

inline QString reportChoice()
{
    return QStringLiteral("报表");
}

/// The print preview's commands, each the text of its button and its accessible name.
enum class PreviewCommand {
    FitWidth,
    FitPage,
    ZoomIn,
    ZoomOut,
    FirstPage,
    PreviousPage,
    NextPage,
    LastPage,
    OnePage,
    TwoPages,
    Print,
    SavePdf,
    PageSetup,
    Close,
};

inline QString previewCommand(PreviewCommand command)
{
    switch (command) {
    case PreviewCommand::FitWidth:
        return QStringLiteral("适合宽度");
    case PreviewCommand::FitPage:
        return QStringLiteral("适合页面");
    case PreviewCommand::ZoomIn:
        return QStringLiteral("放大");
    case PreviewCommand::ZoomOut:
        return QStringLiteral("缩小");
    case PreviewCommand::FirstPage:
        return QStringLiteral("第一页");
    case PreviewCommand::PreviousPage:
        return QStringLiteral("上一页");
    case PreviewCommand::NextPage:
        return QStringLiteral("下一页");
    case PreviewCommand::LastPage:
        return QStringLiteral("最后一页");
    case PreviewCommand::OnePage:
        return QStringLiteral("单页");
    case PreviewCommand::TwoPages:
        return QStringLiteral("双页");
    case PreviewCommand::Print:
        return QStringLiteral("打印");
    case PreviewCommand::SavePdf:
        return QStringLiteral("另存为PDF");
    case PreviewCommand::PageSetup:
        return QStringLiteral("页面设置");
    case PreviewCommand::Close:
        return QStringLiteral("关闭");
    }
    return {};
}

/// The accessible name of the preview's page-number field ("n / N").
inline QString pageNumber()
{
    return QStringLiteral("页码");
}

/// The accessible name of the preview's zoom figure.
inline QString zoom()
{
    return QStringLiteral("缩放比例");
}

/// The accessible name of the preview's button for the commands its toolbar has no room for.
inline QString moreCommands()
{
    return QStringLiteral("更多命令");
}

/// The accessible name of the preview's page area.
inline QString previewPages()
{
    return QStringLiteral("预览页面");
}

} // namespace tolvane::texts
