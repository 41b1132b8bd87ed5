/*
 * Sends the exception that stopped a command to one process-wide reporter, or to the log while
 * none is installed.
 */
#include "command.h"

#include <QDebug>

#include <atomic>

namespace tolvane::core {

namespace {

std::atomic<CommandErrorReporter> g_reporter = nullptr;

void logError(const std::exception_ptr &error) noexcept
{
    try {
        // An exception_ptr gives no direct access to its exception, so it is rethrown to be sorted
        // by type.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCritical("A command stopped on an error: %s", e.what());
    } catch (...) {
        qCritical("A command stopped on an error that gave no reason");
    }
}

} // namespace

CommandErrorReporter setCommandErrorReporter(CommandErrorReporter reporter)
{
    return g_reporter.exchange(reporter);
}

void reportCommandError(const std::exception_ptr &error) noexcept
{
    // Loaded once, so the pointer tested is the one called even if another thread swaps it
    // meanwhile.
    const CommandErrorReporter reporter = g_reporter.load();
    if (!reporter) {
        logError(error);
        return;
    }
    try {
        reporter(error);
    } catch (...) {
        // The box itself failed: the log is all that is left.
        logError(error);
        logError(std::current_exception());
    }
}

} // namespace tolvane::core
