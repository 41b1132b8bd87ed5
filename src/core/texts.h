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

} // namespace tolvane::texts
