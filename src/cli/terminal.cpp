#include "terminal.h"

#include "localetext.h"

#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <string>

#if defined(Q_OS_UNIX)
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace tolvane::cli {

namespace {

// Of a type that a signal handler may write while the program reads it.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int signal)
{
    g_interrupted = 1;
    // A second one ends the program the ordinary way.
    std::signal(signal, SIG_DFL);
}

FILE *fileOf(Stream stream)
{
    switch (stream) {
    case Stream::Input:
        return stdin;
    case Stream::Output:
        return stdout;
    case Stream::Error:
        return stderr;
    }
    return stderr;
}

#if defined(Q_OS_UNIX)
// Global because the signal handler has no other way to reach the settings it must restore.
struct termios g_savedTerminal;

// Turns echo back on, then raises the signal again under its default action, so the program still
// ends by that signal.
extern "C" void restoreEchoAndDie(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

} // namespace

bool isTerminal(Stream stream)
{
#if defined(Q_OS_UNIX)
    return isatty(fileno(fileOf(stream))) != 0;
#elif defined(Q_OS_WIN)
    return _isatty(_fileno(fileOf(stream))) != 0;
#else
    return false;
#endif
}

void print(Stream stream, const QString &text)
{
    FILE *file = fileOf(stream);
    // The locale's own bytes: UTF-8, or GB18030 and its kin through iconv.
    std::fputs(LocaleText::encode(text).constData(), file);
    std::fflush(file);
}

void printLine(Stream stream, const QString &text)
{
    print(stream, text + u'\n');
}

bool isDriverWarning(const QString &message)
{
    static const char *const drivers[] = {"QODBC", "QPSQL", "QSQLITE", "QTDS"};
    for (const char *driver : drivers) {
        if (message.startsWith(QLatin1StringView(driver)))
            return true;
    }
    return message.contains(u"Unable to free statement");
}

QString readPassword(const QString &prompt)
{
    print(Stream::Error, prompt);
    std::string line;
#if defined(Q_OS_UNIX)
    tcgetattr(STDIN_FILENO, &g_savedTerminal);
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    auto *previousInt = std::signal(SIGINT, restoreEchoAndDie);
    auto *previousTerm = std::signal(SIGTERM, restoreEchoAndDie);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
#elif defined(Q_OS_WIN)
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
#endif
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.push_back(char(c));
#if defined(Q_OS_UNIX)
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
#elif defined(Q_OS_WIN)
    SetConsoleMode(input, mode);
#endif
    print(Stream::Error, QStringLiteral("\n"));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString password = LocaleText::decode(QByteArray(line.data(), qsizetype(line.size())));
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

InterruptGuard::InterruptGuard()
{
    // Forgets an interrupt from earlier work, which would otherwise stop the new work at its first
    // check.
    g_interrupted = 0;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

InterruptGuard::~InterruptGuard()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool InterruptGuard::interrupted()
{
    return g_interrupted != 0;
}

void stopIfInterrupted()
{
    if (InterruptGuard::interrupted())
        throw Interrupted();
}

} // namespace tolvane::cli
