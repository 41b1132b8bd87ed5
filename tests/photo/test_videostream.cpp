#include "core/error.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "smpte.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gst/gst.h>

using namespace tolvane::photo;
using tolvane::test::smpteMismatch;

Q_DECLARE_METATYPE(tolvane::photo::VideoErrorDomain)
Q_DECLARE_METATYPE(tolvane::photo::VideoFault)

namespace {

/// Longest wait for a frame or a fault; a test that waits longer fails.
constexpr int kWaitMs = 15000;

void useTestPipeline(const QString &description)
{
    qputenv("TOLVANE_VIDEO_PIPELINE", description.toUtf8());
}

} // namespace

/// @brief The video stream through GStreamer's test source: frames, their size, the take, and how faults read.
class TestVideoStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { qunsetenv("TOLVANE_VIDEO_PIPELINE"); }

    void classifiesErrors_data();
    void classifiesErrors();
    void faultMessages_data();
    void faultMessages();

    void framesComeAtTheirNaturalSize_data();
    void framesComeAtTheirNaturalSize();
    void takeStartsThenFreezesTheLastFrame();
    void stopDropsFramesStillOnTheirWay();
    void startFaultsThrowAndLeaveNothingRunning_data();
    void startFaultsThrowAndLeaveNothingRunning();
};

void TestVideoStream::classifiesErrors_data()
{
    QTest::addColumn<VideoErrorDomain>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<VideoFault>("fault");

    const auto resource = VideoErrorDomain::Resource;
    QTest::newRow("device not found") << resource << int(GST_RESOURCE_ERROR_NOT_FOUND) << "" << false
                                      << VideoFault::NoDevice;
    QTest::newRow("device busy") << resource << int(GST_RESOURCE_ERROR_BUSY) << "" << false << VideoFault::Busy;
    QTest::newRow("busy once streaming") << resource << int(GST_RESOURCE_ERROR_BUSY) << "" << true << VideoFault::Busy;
    QTest::newRow("read fails while streaming") << resource << int(GST_RESOURCE_ERROR_READ) << "" << true
                                                << VideoFault::Unplugged;
    QTest::newRow("poll fails while streaming") << resource << int(GST_RESOURCE_ERROR_FAILED) << "" << true
                                                << VideoFault::Unplugged;
    QTest::newRow("cannot open, before streaming") << resource << int(GST_RESOURCE_ERROR_OPEN_READ_WRITE) << ""
                                                   << false << VideoFault::Failed;
    QTest::newRow("core negotiation") << VideoErrorDomain::Core << int(GST_CORE_ERROR_NEGOTIATION) << "" << false
                                      << VideoFault::CannotNegotiate;
    QTest::newRow("stream format") << VideoErrorDomain::Stream << int(GST_STREAM_ERROR_FORMAT) << "" << false
                                   << VideoFault::CannotNegotiate;
    QTest::newRow("source loop, not negotiated")
        << VideoErrorDomain::Stream << int(GST_STREAM_ERROR_FAILED)
        << "gstbasesrc.c(3132): gst_base_src_loop (): streaming stopped, reason not-negotiated (-4)" << false
        << VideoFault::CannotNegotiate;
    QTest::newRow("source loop, other reason")
        << VideoErrorDomain::Stream << int(GST_STREAM_ERROR_FAILED)
        << "gstbasesrc.c(3132): gst_base_src_loop (): streaming stopped, reason error (-5)" << true
        << VideoFault::Failed;
    QTest::newRow("library") << VideoErrorDomain::Library << int(GST_LIBRARY_ERROR_INIT) << "" << false
                             << VideoFault::Failed;
    QTest::newRow("another domain") << VideoErrorDomain::Other << 1 << "" << true << VideoFault::Failed;
}

void TestVideoStream::classifiesErrors()
{
    QFETCH(VideoErrorDomain, domain);
    QFETCH(int, code);
    QFETCH(QString, debug);
    QFETCH(bool, streaming);
    QFETCH(VideoFault, fault);
    QCOMPARE(classifyVideoError(domain, code, debug, streaming), fault);
}

void TestVideoStream::faultMessages_data()
{
    QTest::addColumn<VideoFault>("fault");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");

    QTest::newRow("no device") << VideoFault::NoDevice << "ignored"
                               << R"(The camera "Cam" was not found. Plug it in, or choose another camera.)";
    QTest::newRow("busy") << VideoFault::Busy << ""
                          << R"(The camera "Cam" is in use by another program. Close that program and take the picture again.)";
    QTest::newRow("unplugged") << VideoFault::Unplugged << ""
                               << R"(The camera "Cam" was disconnected. Plug it in again and take the picture again.)";
    QTest::newRow("cannot negotiate") << VideoFault::CannotNegotiate << ""
                                      << R"(The camera "Cam" offers no picture format that Tolvane can show.)";
    QTest::newRow("ended") << VideoFault::Ended << "" << R"(The camera "Cam" stopped sending pictures.)";
    QTest::newRow("failed, with GStreamer's text") << VideoFault::Failed << "Internal data stream error."
                                                   << R"(The camera "Cam" failed: Internal data stream error.)";
    QTest::newRow("failed, without a text") << VideoFault::Failed << "" << R"(The camera "Cam" failed.)";
}

void TestVideoStream::faultMessages()
{
    QFETCH(VideoFault, fault);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    QCOMPARE(videoFaultMessage(fault, QStringLiteral("Cam"), detail), message);
}

void TestVideoStream::framesComeAtTheirNaturalSize_data()
{
    QTest::addColumn<QString>("pipeline");
    QTest::addColumn<QSize>("size");

    QTest::newRow("any size: the one asked for") << "videotestsrc pattern=smpte" << QSize(320, 240);
    QTest::newRow("one size only, larger") << "videotestsrc pattern=smpte ! video/x-raw,width=640,height=480"
                                           << QSize(640, 480);
    QTest::newRow("one size only, smaller") << "videotestsrc pattern=smpte ! video/x-raw,width=160,height=120"
                                            << QSize(160, 120);
    QTest::newRow("another pixel format") << "videotestsrc pattern=smpte ! video/x-raw,format=YUY2,width=320,height=240"
                                          << QSize(320, 240);
}

void TestVideoStream::framesComeAtTheirNaturalSize()
{
    QFETCH(QString, pipeline);
    QFETCH(QSize, size);
    useTestPipeline(pipeline);

    VideoStream stream;
    QSignalSpy frames(&stream, &VideoStream::frameArrived);
    QSignalSpy failures(&stream, &VideoStream::failed);
    stream.start(testSourceKey());
    QVERIFY(stream.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 2, kWaitMs);
    const QImage frame = frames.last().at(0).value<QImage>();
    QCOMPARE(frame.size(), size);
    QCOMPARE(frame.format(), QImage::Format_RGB32);
    QCOMPARE(smpteMismatch(frame, 8), QString());
    QCOMPARE(stream.lastFrame(), frame);
    QVERIFY(failures.isEmpty());
    stream.stop();
    QVERIFY(!stream.isRunning());
}

void TestVideoStream::takeStartsThenFreezesTheLastFrame()
{
    useTestPipeline(QStringLiteral("videotestsrc pattern=smpte ! video/x-raw,width=640,height=480"));
    VideoStream stream;
    QSignalSpy frames(&stream, &VideoStream::frameArrived);

    QVERIFY(!takeVideoPicture(stream, testSourceKey()));
    QVERIFY(stream.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kWaitMs);

    const std::optional<QImage> taken = takeVideoPicture(stream, testSourceKey());
    QVERIFY(!stream.isRunning());
    QVERIFY(taken);
    QCOMPARE(taken->size(), QSize(640, 480));
    QCOMPARE(*taken, frames.last().at(0).value<QImage>());
    QCOMPARE(smpteMismatch(*taken), QString());

    // The next press starts again, from no frame: a press before any frame takes nothing.
    QVERIFY(!takeVideoPicture(stream, testSourceKey()));
    QVERIFY(stream.lastFrame().isNull());
    QVERIFY(stream.isRunning());
}

void TestVideoStream::stopDropsFramesStillOnTheirWay()
{
    useTestPipeline(QStringLiteral("videotestsrc pattern=smpte"));
    VideoStream stream;
    QSignalSpy frames(&stream, &VideoStream::frameArrived);
    QSignalSpy failures(&stream, &VideoStream::failed);
    stream.start(testSourceKey());
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kWaitMs);
    // Let hand-overs queue up behind the stop, then run them: none may show.
    QTest::qSleep(100);
    stream.stop();
    const qsizetype seen = frames.size();
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QCOMPARE(frames.size(), seen);
    QVERIFY(failures.isEmpty());
    QVERIFY(!stream.isRunning());
}

void TestVideoStream::startFaultsThrowAndLeaveNothingRunning_data()
{
    QTest::addColumn<QString>("pipeline");
    QTest::addColumn<QString>("message");

    const QString source = QStringLiteral("Test source (TOLVANE_VIDEO_PIPELINE)");
    QTest::newRow("no such device") << "v4l2src device=/dev/tolvane-no-such-camera"
                                    << videoFaultMessage(VideoFault::NoDevice, source, {});
    QTest::newRow("not raw video") << "videotestsrc ! video/x-raw,width=320,height=240 ! jpegenc"
                                   << videoFaultMessage(VideoFault::CannotNegotiate, source, {});
    QTest::newRow("larger than any picture") << "videotestsrc ! video/x-raw,width=5000,height=5000"
                                             << videoFaultMessage(VideoFault::CannotNegotiate, source, {});
    QTest::newRow("not a description") << "tolvane-no-such-element"
                                       << QStringLiteral("The camera \"%1\" failed: ").arg(source);
}

void TestVideoStream::startFaultsThrowAndLeaveNothingRunning()
{
    QFETCH(QString, pipeline);
    QFETCH(QString, message);
    useTestPipeline(pipeline);
    VideoStream stream;
    QSignalSpy failures(&stream, &VideoStream::failed);
    QString thrown;
    try {
        stream.start(testSourceKey());
    } catch (const tolvane::Error &error) {
        thrown = error.message();
    }
    QVERIFY2(thrown.startsWith(message), qPrintable(thrown));
    QVERIFY(!stream.isRunning());
    // The fault reached the bus too; it must not come again as a second message.
    QTest::qWait(200);
    QVERIFY(failures.isEmpty());
}

QTEST_MAIN(TestVideoStream)
#include "test_videostream.moc"
