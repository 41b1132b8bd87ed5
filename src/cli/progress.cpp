#include "progress.h"

#include "terminal.h"

#include <algorithm>

namespace tolvane::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr qint64 kRedrawMs = 100;
constexpr qint64 kLogLineMs = 10'000;

// Minutes are not folded into hours: 125 seconds give "2:05" and 3700 give "61:40".
QString clock(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

Progress::Progress(QString label, qint64 total)
    : m_label(std::move(label))
    , m_total(total)
    , m_terminal(isTerminal(Stream::Error))
{
    m_clock.start();
}

Progress::~Progress()
{
    // Work that ends by an error or interrupt leaves the bar's line ended, for what follows.
    if (m_terminal && m_drawn && !m_finished)
        print(Stream::Error, QStringLiteral("\n"));
}

QString Progress::barText(const QString &label, qint64 done, qint64 total, double seconds, int width)
{
    const double rate = seconds > 0 ? done / seconds : 0;
    QString text = label + u' ';
    if (total > 0 && width > 0) {
        // With 50 of 200 done and a width of 30, 7 cells are filled; after 10 seconds the rate is
        // 5/s and "0:30" is left. The cap keeps the count of dots from going negative when done
        // exceeds total.
        const int filled = int(std::min<qint64>(width, done * width / total));
        text += u'[' + QString(filled, u'#') + QString(width - filled, u'.') + QStringLiteral("] ");
        text += QStringLiteral("%1/%2").arg(done).arg(total);
    } else if (total > 0) {
        text += QStringLiteral("%1/%2").arg(done).arg(total);
    } else {
        text += QString::number(done);
    }
    text += QStringLiteral("  %1/s").arg(qRound64(rate));
    if (total > 0 && rate > 0 && done < total)
        text += QStringLiteral("  %1 left").arg(clock(qRound64((total - done) / rate)));
    return text;
}

void Progress::update(qint64 done)
{
    m_done = done;
    draw(false);
}

void Progress::draw(bool force)
{
    const double seconds = m_clock.elapsed() / 1000.0;
    if (m_terminal) {
        if (!force && m_clock.elapsed() - m_lastDraw < kRedrawMs)
            return;
        m_lastDraw = m_clock.elapsed();
        print(Stream::Error, u'\r' + barText(m_label, m_done, m_total, seconds, kBarWidth) + QStringLiteral("\x1b[K"));
        m_drawn = true;
        return;
    }
    // Plain lines for logs: one when the work starts, then at most one every ten seconds, so a
    // log holds a few lines however long the work, and a quick run leaves one.
    if (m_done == m_lastReported)
        return;
    if (m_lastReported >= 0 && m_clock.elapsed() - m_lastLine < kLogLineMs)
        return;
    Q_UNUSED(force);
    m_lastReported = m_done;
    m_lastLine = m_clock.elapsed();
    printLine(Stream::Error, barText(m_label, m_done, m_total, seconds, 0));
}

void Progress::clearBar()
{
    if (m_terminal && m_drawn)
        print(Stream::Error, QStringLiteral("\r\x1b[K"));
}

void Progress::hide()
{
    clearBar();
    // Makes the next update redraw at once instead of waiting out the redraw interval.
    m_lastDraw = -1000;
}

void Progress::note(const QString &line)
{
    clearBar();
    printLine(Stream::Error, line);
    if (m_terminal && m_drawn)
        draw(true);
}

void Progress::finish()
{
    draw(true);
    if (m_terminal && m_drawn)
        print(Stream::Error, QStringLiteral("\n"));
    m_finished = true;
}

} // namespace tolvane::cli
