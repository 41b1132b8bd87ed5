#pragma once

#include <QString>

namespace tolvane::cli {

enum class Stream { Input, Output, Error };

/// Whether @p stream is a terminal.
bool isTerminal(Stream stream);

/// Writes @p text and a line end to standard output or standard error.
void printLine(Stream stream, const QString &text);
/// Writes @p text as it stands (no line end) and flushes.
void print(Stream stream, const QString &text);

/// Whether @p message is a database driver's warning that repeats a failure the command reports
/// itself ("QODBCResult::exec: Unable to execute statement" when the server has gone), which would
/// only add noise. A driver's warning about statements freed too late is never one of them: the
/// program frees its statements before it closes a connection, so such a warning is a fault to see.
bool repeatsReportedFailure(const QString &message);

/// Shows @p prompt on standard error and reads one line from the terminal on standard input
/// with its echo off; the echo comes back on every way out, an interrupt included.
QString readPassword(const QString &prompt);

/// @brief Catches Ctrl+C (and a termination request) while it lives, so long work can stop at a
/// clean point; a second Ctrl+C ends the program at once.
class InterruptGuard
{
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    /// Whether an interrupt has come since the guard was made.
    static bool interrupted();
};

/// @brief Thrown where long work notices an interrupt; the command unwinds and ends with status 130.
struct Interrupted
{
};

/// Throws Interrupted when an interrupt has come.
void stopIfInterrupted();

} // namespace tolvane::cli
