#pragma once

#include "report/printqueue.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvane::widgets {

/// @brief Follows a print job on a thread of its own and tells its end on the thread that made the watch.
///
/// The window's thread never waits on the print system: the job is asked after a few times a
/// second, for at most the limit given. Destroying the watch stops the following and waits for
/// its thread, which returns between two questions.
class PrintJobWatch : public QObject
{
    Q_OBJECT
public:
    PrintJobWatch(report::PrintJob job, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~PrintJobWatch() override;

    const report::PrintJob &job() const { return m_job; }

Q_SIGNALS:
    /// Following has ended as @p end says; emitted on the watch's own thread.
    void ended(const tolvane::report::JobEnd &end);

private:
    report::PrintJob m_job;
    std::atomic_bool m_stop{false};
    std::thread m_thread; // last: started once the members it reads exist
};

} // namespace tolvane::widgets
