#pragma once

#include <QString>

/// The texts the operator reads in information boxes and progress windows, written once
/// so the window and the command line say the same thing.
namespace tolvane::texts {

/// Ends a successful batch or search command ("the operation completed").
inline QString done() { return QStringLiteral("本操作成功完成"); }

/// Shown once the client alias is in place, before the connection is tried.
inline QString aliasConfigured() { return QStringLiteral("客户端Net-Library自动配置完成!请按OK键开始与SQL服务器通信!"); }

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

/// The progress window while the tickets are laid out for the preview.
inline QString preparingPreview() { return QStringLiteral("正在生成预览..."); }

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

} // namespace tolvane::texts
