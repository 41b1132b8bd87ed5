#include "printqueue.h"

#include "core/error.h"

#include <QFile>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace tolvane::report {

namespace {

// A silent scheduler never holds a request longer than this.
constexpr double kAnswerSeconds = 30.0;
constexpr int kConnectMilliseconds = 10000;
constexpr auto kPollInterval = std::chrono::milliseconds(200);

struct HttpClose
{
    void operator()(http_t *http) const { httpClose(http); }
};
struct IppDelete
{
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

/// CUPS's reason without its closing full stop: it goes inside a sentence of ours.
QString cupsReason(const char *text)
{
    QString reason = QString::fromUtf8(text ? text : "").trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

QString lastCupsReason()
{
    return cupsReason(cupsLastErrorString());
}

Error notRunning(const QString &printer, const QString &reason)
{
    return Error(QStringLiteral("The printer %1 cannot be reached: the print system is not running (%2)")
                     .arg(printer, reason));
}

/// Whether the last request failed because the scheduler went away or never answered.
bool schedulerUnreachable()
{
    const ipp_status_t status = cupsLastError();
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL
        || status == IPP_STATUS_ERROR_TIMEOUT;
}

/// A connection to the print system; throws the not-running error naming @p printer.
Http connectToScheduler(const QString &printer)
{
    errno = 0;
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kConnectMilliseconds, nullptr));
    if (!http) {
        const int error = errno;
        const QString server = QString::fromUtf8(cupsServer());
        const QString why = error ? QString::fromLocal8Bit(std::strerror(error)) : lastCupsReason();
        throw notRunning(printer, QStringLiteral("%1: %2").arg(server, why));
    }
    httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
    return http;
}

QByteArray printerUri(const QString &printer)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printer.toUtf8().constData());
    return QByteArray(uri);
}

QStringList strings(ipp_t *response, const char *name)
{
    QStringList values;
    if (ipp_attribute_t *attribute = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
        for (int i = 0; i < ippGetCount(attribute); ++i)
            values << QString::fromUtf8(ippGetString(attribute, i, nullptr));
    }
    return values;
}

int integer(ipp_t *response, const char *name)
{
    ipp_attribute_t *attribute = ippFindAttribute(response, name, IPP_TAG_ENUM);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

/// Asks for @p printer's state over @p http; nullptr with cupsLastError() set when it fails.
Ipp askPrinter(http_t *http, const QString &printer)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(printer).constData());
    static const char *const wanted[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                         "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                  nullptr, wanted);
    Ipp response(cupsDoRequest(http, request, "/"));
    if (response && ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        response.reset();
    return response;
}

QueueState stateOf(ipp_t *response)
{
    QueueState state;
    state.state = integer(response, "printer-state");
    if (ipp_attribute_t *accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        state.accepting = ippGetBoolean(accepting, 0);
    state.reasons = strings(response, "printer-state-reasons");
    state.reasons.removeAll(QStringLiteral("none"));
    state.message = strings(response, "printer-state-message").value(0).trimmed();
    return state;
}

QueueState readState(http_t *http, const QString &printer)
{
    const Ipp response = askPrinter(http, printer);
    if (!response) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            throw Error(QStringLiteral("The printer %1 is gone: %2").arg(printer, lastCupsReason()));
        if (schedulerUnreachable())
            throw notRunning(printer, lastCupsReason());
        throw Error(QStringLiteral("The printer %1 did not tell its state: %2").arg(printer, lastCupsReason()));
    }
    return stateOf(response.get());
}

QueueState acceptingState(http_t *http, const QString &printer)
{
    QueueState state = readState(http, printer);
    if (!state.accepting)
        throw Error(QStringLiteral("The printer %1 does not accept jobs: %2")
                        .arg(printer, state.reasonText(QStringLiteral("its queue rejects them"))));
    return state;
}

/// Cancels job @p id on a connection of its own (the one that sent it may be mid-request).
void cancelJob(const QString &printer, int id)
{
    if (Http http{httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                               kConnectMilliseconds, nullptr)})
        cupsCancelJob2(http.get(), printer.toUtf8().constData(), id, 0);
}

} // namespace

QString QueueState::reasonText(const QString &fallback) const
{
    if (!message.isEmpty())
        return cupsReason(message.toUtf8().constData());
    if (!reasons.isEmpty())
        return reasons.join(QStringLiteral(", "));
    return fallback;
}

QueueState readQueueState(const QString &printer)
{
    const Http http = connectToScheduler(printer);
    return readState(http.get(), printer);
}

QueueState checkQueue(const QString &printer)
{
    const Http http = connectToScheduler(printer);
    return acceptingState(http.get(), printer);
}

PrintJob submitPdf(const QString &printer, const QString &pdfPath, const QString &title, const PrintJobOptions &options)
{
    QFile pdf(pdfPath);
    if (!pdf.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The pages for the printer %1 could not be read: %2").arg(printer, pdf.errorString()));

    const Http http = connectToScheduler(printer);
    acceptingState(http.get(), printer);

    cups_option_t *cupsOptions = nullptr;
    int optionCount = 0;
    optionCount = cupsAddIntegerOption("copies", std::max(1, options.copies), optionCount, &cupsOptions);
    optionCount = cupsAddOption("multiple-document-handling",
                                options.collate ? "separate-documents-collated-copies"
                                                : "separate-documents-uncollated-copies",
                                optionCount, &cupsOptions);
    if (!options.sides.isEmpty())
        optionCount = cupsAddOption("sides", options.sides.toUtf8().constData(), optionCount, &cupsOptions);
    struct OptionsGuard
    {
        int &count;
        cups_option_t *&options;
        ~OptionsGuard() { cupsFreeOptions(count, options); }
    } optionsGuard{optionCount, cupsOptions};

    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const int id = cupsCreateJob(http.get(), name.constData(), jobTitle.constData(), optionCount, cupsOptions);
    if (id <= 0) {
        if (schedulerUnreachable())
            throw notRunning(printer, lastCupsReason());
        throw Error(QStringLiteral("The printer %1 did not take the job: %2").arg(printer, lastCupsReason()));
    }
    try {
        if (cupsStartDocument(http.get(), name.constData(), id, jobTitle.constData(), CUPS_FORMAT_PDF, 1)
            != HTTP_STATUS_CONTINUE)
            throw Error(QStringLiteral("The printer %1 did not take the job's pages: %2").arg(printer, lastCupsReason()));
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 read = pdf.read(chunk.data(), chunk.size());
            if (read < 0)
                throw Error(QStringLiteral("The pages for the printer %1 could not be read: %2")
                                .arg(printer, pdf.errorString()));
            if (read == 0)
                break;
            if (cupsWriteRequestData(http.get(), chunk.constData(), size_t(read)) != HTTP_STATUS_CONTINUE) {
                cupsFinishDocument(http.get(), name.constData());
                throw Error(QStringLiteral("The printer %1 did not take the job's pages: %2")
                                .arg(printer, lastCupsReason()));
            }
        }
        if (cupsFinishDocument(http.get(), name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            throw Error(QStringLiteral("The printer %1 did not take the job's pages: %2").arg(printer, lastCupsReason()));
    } catch (...) {
        // Nothing half-sent stays in the queue.
        cancelJob(printer, id);
        throw;
    }
    return {printer, id};
}

JobEnd followJob(const PrintJob &job, std::chrono::milliseconds limit, const std::atomic_bool &stop)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds,
                           nullptr));
    if (!http)
        return {JobEnd::Unfollowed, lastCupsReason()};
    httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
    char jobUri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, jobUri, sizeof jobUri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                     job.id);
    for (;;) {
        if (stop)
            return {JobEnd::Unfollowed, {}};
        ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri);
        static const char *const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                      nullptr, wanted);
        const Ipp response(cupsDoRequest(http.get(), request, "/"));
        if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            return {JobEnd::Unfollowed, lastCupsReason()};
        const int state = integer(response.get(), "job-state");
        QStringList reasons = strings(response.get(), "job-state-reasons");
        reasons.removeAll(QStringLiteral("none"));
        const QString message = cupsReason(strings(response.get(), "job-printer-state-message").value(0).toUtf8());
        const QString reason = !message.isEmpty() ? message : reasons.join(QStringLiteral(", "));
        switch (state) {
        case IPP_JSTATE_COMPLETED:
            return {JobEnd::Printed, reason};
        case IPP_JSTATE_ABORTED:
        case IPP_JSTATE_CANCELED:
            return {JobEnd::Refused, reason};
        case IPP_JSTATE_HELD:
            return {JobEnd::Held, reason};
        case IPP_JSTATE_STOPPED:
            return {JobEnd::Stopped, reason};
        case IPP_JSTATE_PENDING:
            if (reasons.contains(QStringLiteral("printer-stopped")))
                return {JobEnd::Stopped, reason};
            if (const Ipp printer = askPrinter(http.get(), job.printer);
                printer && integer(printer.get(), "printer-state") == QueueState::Stopped)
                return {JobEnd::Stopped, stateOf(printer.get()).reasonText(reason)};
            break;
        default:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {JobEnd::Waiting, reason};
        const auto wakeUp = std::min(deadline, std::chrono::steady_clock::now() + kPollInterval);
        while (!stop && std::chrono::steady_clock::now() < wakeUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace tolvane::report
