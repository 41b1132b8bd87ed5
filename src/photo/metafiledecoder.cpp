/*
 * Decodes a metafile in a separate process, so that a crash or hang in the decoder ends the child
 * and not the caller. The parent sends the file through the child's standard input, gathers its
 * standard output until it exits or the deadline passes, and turns the reply into a picture. The
 * encoder here is the child's half of that exchange and the parser the parent's, so a change of
 * layout must be made in both. The command to run is shared by the whole process and has no lock,
 * so it must not be replaced while another thread decodes.
 */
#include "photo/metafiledecoder.h"

#include "photo/picturesize.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QtEndian>

#include <cstring>

namespace tolvane::photo {

namespace {

constexpr char kReplyMagic[4] = {'T', 'V', 'M', 'F'};
constexpr quint32 kReplyVersion = 1;
constexpr qint64 kReplyHeaderSize = 16;
/// No reply of an allowed picture is longer; a child that writes more is cut off at once.
constexpr qint64 kMaxReplySize = kReplyHeaderSize + 4 * kMaxPicturePixels;

MetafileDecoderCommand &decoderCommand()
{
    static MetafileDecoderCommand command;
    return command;
}

// An explicit program wins over the environment variable, which wins over this executable. Without
// an application object the result is empty, and decoding then gives a null image.
QString decoderProgram(const MetafileDecoderCommand &command)
{
    if (!command.program.isEmpty())
        return command.program;
    const QString named = qEnvironmentVariable("TOLVANE_METAFILE_DECODER");
    if (!named.isEmpty())
        return named;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

} // namespace

void setMetafileDecoderCommand(const MetafileDecoderCommand &command)
{
    decoderCommand() = command;
}

QByteArray encodeMetafileReply(const QImage &image)
{
    if (image.isNull() || !pictureSizeAllowed(image.width(), image.height()))
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const qint64 rowBytes = qint64(argb.width()) * 4;
    // The header and the rows below fill every byte, so no clearing is needed; a 2 × 3 picture
    // takes 16 + 8 * 3 = 40 bytes.
    QByteArray reply(kReplyHeaderSize + rowBytes * argb.height(), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(reply.data());
    std::memcpy(out, kReplyMagic, sizeof kReplyMagic);
    qToLittleEndian<quint32>(kReplyVersion, out + 4);
    qToLittleEndian<quint32>(quint32(argb.width()), out + 8);
    qToLittleEndian<quint32>(quint32(argb.height()), out + 12);
    for (int y = 0; y < argb.height(); ++y)
        qToLittleEndian<quint32>(argb.constScanLine(y), argb.width(), out + kReplyHeaderSize + y * rowBytes);
    return reply;
}

QImage parseMetafileReply(const QByteArray &reply)
{
    if (reply.size() < kReplyHeaderSize)
        return {};
    const auto *in = reinterpret_cast<const uchar *>(reply.constData());
    if (std::memcmp(in, kReplyMagic, sizeof kReplyMagic) != 0 || qFromLittleEndian<quint32>(in + 4) != kReplyVersion)
        return {};
    const qint64 width = qFromLittleEndian<quint32>(in + 8);
    const qint64 height = qFromLittleEndian<quint32>(in + 12);
    // The size is tested first because four times the product of two unchecked 32-bit fields could
    // overflow even 64 bits.
    if (!pictureSizeAllowed(width, height) || reply.size() != kReplyHeaderSize + 4 * width * height)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y)
        qFromLittleEndian<quint32>(in + kReplyHeaderSize + y * 4 * width, width, image.scanLine(y));
    return image;
}

QImage decodeMetafileInChild(const QByteArray &bytes, MetafileKind kind)
{
    const MetafileDecoderCommand &command = decoderCommand();
    const QString program = decoderProgram(command);
    if (program.isEmpty())
        return {};
    QStringList arguments = command.arguments;
    arguments << QString::fromLatin1(kind == MetafileKind::Windows ? "wmf" : "emf");

    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice()); // the libraries' complaints are of no use here
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")); // no display for the child
    child.setProcessEnvironment(environment);

    // Starting, writing and reading share this one allowance: if starting takes 300 ms of 5000,
    // 4700 remain.
    const QDeadlineTimer deadline(command.timeoutMs);
    child.start(program, arguments);
    // Whatever way this ends, no child outlives the call.
    const auto reaper = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(1000);
        }
    });
    if (!child.waitForStarted(int(deadline.remainingTime())))
        return {};
    child.write(bytes);
    // The child reads until end of input, so it would wait forever if this channel stayed open.
    child.closeWriteChannel();

    QByteArray reply;
    for (;;) {
        reply += child.readAllStandardOutput();
        if (reply.size() > kMaxReplySize)
            return {};
        if (child.state() == QProcess::NotRunning)
            break;
        // Tested after the exit check, so a child that has already finished is still accepted at
        // the deadline.
        if (deadline.hasExpired())
            return {};
        // Writes the rest of the input too; returns early when output comes or the child ends.
        child.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    reply += child.readAllStandardOutput();
    // A complete-looking reply does not count if the child crashed or reported failure.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    return parseMetafileReply(reply);
}

} // namespace tolvane::photo
