#pragma once

#include <QElapsedTimer>
#include <QString>

namespace tolvane::cli {

/// @brief Progress of long work on standard error: a bar with count, rate and time left on a
/// terminal; otherwise a plain line when the work starts and at most one every ten seconds.
class Progress
{
public:
    /// @p total 0: the amount is not known beforehand.
    Progress(QString label, qint64 total);
    ~Progress();

    /// @p done items are finished.
    void update(qint64 done);
    /// Prints @p line on standard error, above the bar.
    void note(const QString &line);
    /// Takes the bar off the terminal until the next update, so other output can go there.
    void hide();
    /// Prints the final state and ends the bar's line.
    void finish();

    /// The bar's line for @p done of @p total items after @p seconds (a pure rule, for the tests).
    static QString barText(const QString &label, qint64 done, qint64 total, double seconds, int width);

private:
    void draw(bool force);
    void clearBar();

    QString m_label;
    qint64 m_total;
    qint64 m_done = 0;
    qint64 m_lastReported = -1;
    qint64 m_lastDraw = -1000;
    qint64 m_lastLine = 0; ///< when the last plain line was written, on m_clock
    bool m_terminal;
    bool m_finished = false;
    bool m_drawn = false;
    QElapsedTimer m_clock;
};

} // namespace tolvane::cli
