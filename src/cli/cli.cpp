#include "cli.h"

#include "commands.h"
#include "core/error.h"
#include "io/filenames.h"
#include "localetext.h"
#include "options.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace tolvane::cli {

namespace {

// Exit code for a command line that cannot be used, kept apart from 1, which stands for a command
// that failed or a check that found problems.
constexpr int kUsage = 2;
// Follows the shell convention of 128 plus the signal number, here 2 for SIGINT.
constexpr int kInterrupted = 130;

// Kept at namespace scope because a Qt message handler is a plain function and cannot carry state
// of its own.
QtMessageHandler g_previousHandler = nullptr;

/// Passes every message on except the database drivers' own warnings.
void withoutDriverWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Both conditions must hold, so a driver message of a higher severity such as critical still
    // gets through.
    if (type == QtWarningMsg && isDriverWarning(message))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

/// @brief One command: its name, what its help says, its own options, and its work.
struct Command
{
    // The text members point to string literals in the table, so nothing here owns or frees them.
    const char *name;
    const char *summary;
    const char *argument; ///< syntax of its one positional argument; null for none
    const char *argumentHelp;
    // True if the work needs a QGuiApplication; run reads this before any application object
    // exists.
    bool paints;
    std::function<void(QCommandLineParser &)> addOptions;
    // Takes the parsed options and the positional argument, which is empty for a command without
    // one, and returns the exit code.
    std::function<int(const QCommandLineParser &, const QString &)> run;
};

const QList<Command> &commands()
{
    static const QList<Command> list = {
        {"export", "Writes the enrolment table, or the records a filter selects, to a CSV (UTF-8) or XLSX file.",
         "FILE", "The file to write, ending in .csv or .xlsx.", false,
         [](QCommandLineParser &parser) {
             addFilterOptions(parser);
             parser.addOption({QStringLiteral("photos"),
                               QStringLiteral("Writes each photo into DIR as <key>.bmp, byte for byte, and adds the "
                                              "Photo column with its path relative to FILE."),
                               QStringLiteral("DIR")});
         },
         [](const QCommandLineParser &parser, const QString &file) {
             return exportRecords({file, parser.value(QStringLiteral("photos")), filterOptions(parser),
                                   serverOptions(parser)});
         }},
        {"import", "Adds the records of a CSV (UTF-8, GB18030 or UTF-16; comma, semicolon or tab), XLSX or Excel "
                   "97-2003 file to the enrolment table, all or none.",
         "FILE", "The file to read, ending in .csv, .xlsx or .xls. A row among its first 20 names the columns by field "
                 "name, by the window's caption or by a usual variant of it; rows above it are titles.",
         false, addImportOptions,
         [](const QCommandLineParser &parser, const QString &file) {
             return importRecords({.file = file,
                                   .dryRun = parser.isSet(QStringLiteral("dry-run")),
                                   .skipExisting = parser.isSet(QStringLiteral("skip-existing")),
                                   .strict = parser.isSet(QStringLiteral("strict")),
                                   .ignoreUnknown = parser.isSet(QStringLiteral("ignore-unknown")),
                                   .encoding = parseEncoding(parser.value(QStringLiteral("encoding"))),
                                   .maxRows = parseMaxRows(parser.value(QStringLiteral("max-rows"))),
                                   .sheet = parser.value(QStringLiteral("sheet")),
                                   .server = serverOptions(parser)});
         }},
        {"check", "Lists identity-card numbers that fail their check, duplicate numbers and duplicate seats; "
                  "exits with 1 when it finds one.",
         nullptr, nullptr, false,
         [](QCommandLineParser &parser) {
             addFilterOptions(parser);
             parser.addOption({QStringLiteral("photos"),
                               QStringLiteral("Also runs the desk's photo checks on the stored photos and lists each "
                                              "photo that fails them, as warnings that leave the exit status as it is.")});
         },
         [](const QCommandLineParser &parser, const QString &) {
             TableRequest request{QString(), filterOptions(parser), serverOptions(parser)};
             request.checkPhotos = parser.isSet(QStringLiteral("photos"));
             return checkRecords(request);
         }},
        {"tickets", "Prints the admission tickets of the table, or of the records a filter selects, to a PDF file.",
         "FILE.pdf", "The PDF file to write.", true, addPdfOptions,
         [](const QCommandLineParser &parser, const QString &file) {
             return printTickets({file, filterOptions(parser), serverOptions(parser), photoFormatOption(parser)});
         }},
        {"rosters", "Prints the room sign-in sheets of the table, or of the records a filter selects, to a PDF "
                    "file: per room its candidates in chair order with their photos.",
         "FILE.pdf", "The PDF file to write.", true, addPdfOptions,
         [](const QCommandLineParser &parser, const QString &file) {
             return printRosters({file, filterOptions(parser), serverOptions(parser), photoFormatOption(parser)});
         }},
        {"seats", "Gives every record of the table, or of the records a filter selects, a room, a chair and an "
                  "exam number, as the window's seat command does: all or none.",
         nullptr, nullptr, false,
         [](QCommandLineParser &parser) {
             addFilterOptions(parser);
             parser.addOption({QStringLiteral("room-size"),
                               QStringLiteral("Chairs per room, as typed into the window's room-size field."),
                               QStringLiteral("N")});
         },
         [](const QCommandLineParser &parser, const QString &) {
             if (!parser.isSet(QStringLiteral("room-size")))
                 throw UsageError(QStringLiteral("give the room size as --room-size N"));
             return assignSeats({parser.value(QStringLiteral("room-size")), filterOptions(parser), serverOptions(parser)});
         }},
        {"exam-time", "Writes TEXT as the exam time of every record of the table, or of the records a filter "
                      "selects: all or none.",
         "TEXT", "The exam time, as typed into the window's exam-time field; a text wider than the column is refused.",
         false, addFilterOptions,
         [](const QCommandLineParser &parser, const QString &text) {
             return stampExamTime({text, filterOptions(parser), serverOptions(parser)});
         }},
    };
    return list;
}

// Compares the whole name with case, so neither "Export" nor "exp" finds export. It works on the
// raw argument because no application exists yet to decode it, and returns null if nothing
// matches.
const Command *findCommand(const char *name)
{
    for (const Command &command : commands()) {
        if (std::strcmp(command.name, name) == 0)
            return &command;
    }
    return nullptr;
}

QString programHelp()
{
    QString text = QStringLiteral("Usage: tolvane [COMMAND [OPTIONS]]\n\n"
                                  "Without a command the registration window opens. Commands:\n");
    // Names are padded to 9 characters, the length of "exam-time"; a longer name would push its
    // summary out of the column.
    for (const Command &command : commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(command.name).leftJustified(9), QString::fromUtf8(command.summary));
    text += QStringLiteral("\n`tolvane COMMAND --help` describes the options of a command.\n"
                           "Options:\n  -h, --help  Shows this help.\n  -v, --version  Shows the version.\n");
    return text;
}

// Expects the full argument list, with the program at index 0 and the command's name at index 1.
// The steps are ordered so that parse errors come first, then help, then the positional count, and
// the database work last.
int runCommand(const Command &command, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    // Makes -room-size mean the same as --room-size instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    // The command's name is itself a positional argument to the parser, so it is declared for the
    // usage line and counted below.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command."), QString::fromLatin1(command.name));
    // FILE and FILE.pdf are both listed as "file", while TEXT is listed as "text"; the usage line
    // keeps the original syntax.
    if (command.argument)
        parser.addPositionalArgument(QString::fromLatin1(command.argument).startsWith(u"FILE") ? QStringLiteral("file")
                                                                                              : QString::fromLatin1(command.argument).toLower(),
                                     QString::fromUtf8(command.argumentHelp),
                                     QString::fromLatin1(command.argument));
    addConnectionOptions(parser);
    command.addOptions(parser);
    // Uses parse() because process() would print its own message and end the program, bypassing
    // the exit codes chosen here.
    if (!parser.parse(arguments)) {
        printLine(Stream::Error, QStringLiteral("tolvane %1: %2").arg(QLatin1StringView(command.name), parser.errorText()));
        return kUsage;
    }
    // Answered before the positional count is checked, so "tolvane export --help" works without a
    // file.
    if (parser.isSet(help)) {
        // The usage line names the program as it is called, not by the path it was started from.
        print(Stream::Output, parser.helpText().replace(arguments.first(), QStringLiteral("tolvane")));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // "tolvane check" has one positional argument and "tolvane export out.csv" two. An unquoted
    // file name with a space in it would give three and be refused.
    const qsizetype wanted = command.argument ? 2 : 1;
    if (positional.size() != wanted) {
        printLine(Stream::Error, QStringLiteral("tolvane %1: %2").arg(QLatin1StringView(command.name),
                                                                      command.argument ? QStringLiteral("give one %1").arg(QLatin1StringView(command.argument))
                                                                                       : QStringLiteral("takes no file")));
        return kUsage;
    }
    try {
        // Lives inside the try block, so it is already destroyed when one of the handlers below
        // prints its message.
        InterruptGuard interrupts;
        return command.run(parser, command.argument ? positional.at(1) : QString());
    } catch (const UsageError &e) {
        printLine(Stream::Error, QStringLiteral("tolvane %1: %2").arg(QLatin1StringView(command.name), e.message()));
        return kUsage;
    } catch (const Error &e) {
        printLine(Stream::Error, QStringLiteral("tolvane %1: %2").arg(QLatin1StringView(command.name), e.message()));
        return 1;
    } catch (const Interrupted &) {
        printLine(Stream::Error, QStringLiteral("tolvane %1: interrupted; nothing was written").arg(QLatin1StringView(command.name)));
        return kInterrupted;
    }
}

} // namespace

int run(int argc, char *argv[])
{
    // A command says itself what happened to it; the drivers' warnings would only add noise.
    g_previousHandler = qInstallMessageHandler(withoutDriverWarnings);
    const Command *command = argc > 1 ? findCommand(argv[1]) : nullptr;
    std::unique_ptr<QCoreApplication> application;
    if (command && command->paints) {
        // Tickets and sign-in sheets are painted without any display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));

    if (const QString refusal = LocaleText::setUp(); !refusal.isEmpty()) {
        printLine(Stream::Error, refusal);
        return kUsage;
    }
    if (LocaleText::converts()) {
        // Files are named by the locale's bytes, which Qt would take for UTF-8.
        io::setFileNameEncoder([](const QString &name) { return LocaleText::encode(name); });
    }
    QStringList arguments;
    try {
        // Qt would take the bytes as UTF-8 whatever the locale says.
        arguments = LocaleText::converts() ? LocaleText::arguments(argc, argv) : QCoreApplication::arguments();
    } catch (const Error &error) {
        printLine(Stream::Error, error.message());
        return kUsage;
    }
    if (command)
        return runCommand(*command, arguments);
    const QString first = arguments.value(1);
    if (first == u"--help" || first == u"-h" || first == u"help") {
        print(Stream::Output, programHelp());
        return 0;
    }
    if (first == u"--version" || first == u"-v") {
        printLine(Stream::Output, QStringLiteral("tolvane %1").arg(QStringLiteral(TOLVANE_VERSION)));
        return 0;
    }
    printLine(Stream::Error, QStringLiteral("tolvane: unknown command \"%1\"\n").arg(first) + programHelp());
    return kUsage;
}

} // namespace tolvane::cli
