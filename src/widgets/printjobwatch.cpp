#include "printjobwatch.h"

#include <QMetaObject>

namespace tolvane::widgets {

PrintJobWatch::PrintJobWatch(report::PrintJob job, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_thread([this, limit] {
        const report::JobEnd end = report::followJob(m_job, limit, m_stop);
        if (m_stop)
            return;
        // Queued to the watch's thread; a watch destroyed first drops it with its other events.
        QMetaObject::invokeMethod(this, [this, end] { Q_EMIT ended(end); }, Qt::QueuedConnection);
    })
{
}

PrintJobWatch::~PrintJobWatch()
{
    m_stop = true;
    m_thread.join();
}

} // namespace tolvane::widgets
