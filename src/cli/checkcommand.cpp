#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/idcard.h"
#include "core/textclean.h"
#include "core/texts.h"
#include "photo/facedetector.h"
#include "photo/photochecks.h"
#include "photo/storedphotochecks.h"
#include "progress.h"
#include "db/connection.h"
#include "db/recordstore.h"
#include "db/tablereads.h"
#include "terminal.h"

#include <QDate>

#include <map>
#include <memory>
#include <tuple>

namespace tolvane::cli {

namespace {

/// How a problem line names a record: its key (or its place in the result), name and number.
QString recordLabel(const QString &key, const QString &name, const QString &number)
{
    // Values from the table may hold anything an earlier program stored.
    return QStringLiteral("%1 %2 %3")
        .arg(key, core::echoValue(name), number.isEmpty() ? QStringLiteral("-") : core::echoValue(number))
        .trimmed();
}

/// @brief The desk's photo checks over the stored photos, on several threads: warnings only, counted for the summary.
class PhotoWarnings
{
public:
    explicit PhotoWarnings(bool wanted)
    {
        if (!wanted)
            return;
        m_limits = photo::readPhotoThresholds();
        const QString cascade = photo::FaceDetector::cascadeFileSetting();
        m_checks = std::make_unique<photo::StoredPhotoChecks>(cascade, m_limits);
        if (!m_checks->canDetect())
            printLine(Stream::Error, QStringLiteral("The face detector's cascade %1 is missing or unreadable (install "
                                                    "opencv-data, or set cascade in the [photos] group of Tolvane.ini); "
                                                    "the face checks are left out.")
                                         .arg(cascade));
    }

    /// Queues the stored photo @p value of the record @p label; a record without a photo is passed over.
    void add(const QString &label, const QByteArray &value)
    {
        if (value.isEmpty())
            return;
        m_labels.emplace(m_checked, label);
        m_checks->add(m_checked++, value);
    }

    /// Each warning that is ready, in the records' order, as its record's label and text; with
    /// @p all, after waiting for every photo.
    QList<std::pair<QString, QString>> warnings(bool all)
    {
        QList<std::pair<QString, QString>> found;
        if (!m_checks)
            return found;
        for (const photo::StoredPhotoResult &result : all ? m_checks->finish() : m_checks->takeReady()) {
            const auto label = m_labels.extract(result.tag);
            QStringList reasons;
            if (result.verdict) {
                for (photo::PhotoIssue issue : result.verdict->issues)
                    reasons << photo::photoIssueDescription(issue, *result.verdict, m_limits);
            } else {
                reasons << QStringLiteral("the photo cannot be read (%1)").arg(result.error);
            }
            if (reasons.isEmpty())
                continue;
            ++m_failed;
            found.append({label.mapped(), QStringLiteral("photo warning: ") + reasons.join(QStringLiteral(", "))});
        }
        return found;
    }

    QString summary() const
    {
        return QStringLiteral("%1 photos checked: %2 would fail the photo standard (warnings)").arg(m_checked).arg(m_failed);
    }

private:
    photo::PhotoThresholds m_limits;
    std::unique_ptr<photo::StoredPhotoChecks> m_checks;
    std::map<qint64, QString> m_labels; ///< the records whose photos are being checked
    qint64 m_checked = 0;
    qint64 m_failed = 0;
};

} // namespace

int checkRecords(const TableRequest &request)
{
    db::Connection connection;
    openConnection(connection, request.server);
    db::RecordStore &store = connection.store();
    // A damaged file can hold records that read as sound; the file is checked before them.
    const QStringList fileProblems =
        connection.kind() == db::ServerKind::Embedded ? db::embeddedFileProblems(store) : QStringList();
    for (const QString &problem : fileProblems)
        printLine(Stream::Output, QStringLiteral("embedded database file: ") + problem);
    const bool keyed = db::hasKeyColumn(store);
    QStringList fields{QStringLiteral("Name"), QStringLiteral("Sex"), QStringLiteral("IDCard"),
                       QStringLiteral("ExamRoom"), QStringLiteral("ExamChair"), QStringLiteral("ExamYear")};
    if (request.checkPhotos)
        fields << QStringLiteral("Photo");
    PhotoWarnings photos(request.checkPhotos);
    const db::SearchStatement statement = filterSearch(request.filter, db::selectList(fields, keyed));
    const qint64 total = db::countRows(store, statement);
    const std::unique_ptr<db::RowSource> query = store.openRows({statement.sql, statement.params});

    qint64 failures = fileProblems.size();
    qint64 notices = 0;
    const auto report = [](const QString &label, const QString &problem) {
        printLine(Stream::Output, label + QStringLiteral(": ") + problem);
    };
    // Only the labels of records that share a number or a seat are kept, to list them together.
    std::map<QString, QStringList> holders;
    // A seat is a room and chair of one exam year: other years may use it again.
    std::map<std::tuple<QString, int, int>, QStringList> seats;
    const int thisYear = QDate::currentDate().year();
    Progress progress(QStringLiteral("check"), total);
    const int o = keyed ? 1 : 0;
    qint64 done = 0;
    while (query->next()) {
        stopIfInterrupted();
        ++done;
        const QString key = keyed ? QStringLiteral("Id ") + query->value(0).toString() : QStringLiteral("#%1").arg(done);
        const QString name = query->value(o).toString();
        const QString sex = query->value(o + 1).toString();
        const QString number = query->value(o + 2).toString();
        const QString label = recordLabel(key, name, number);
        for (core::IdCardIssue issue : core::checkIdCard(number, sex)) {
            (core::isFailure(issue) ? failures : notices) += 1;
        }
        if (const QString problems = core::describeIdCard(number, sex); !problems.isEmpty()) {
            progress.hide();
            report(label, problems);
        }
        // Numbers that differ only in blanks, full-width digits or the case of x are the same card.
        const int birthYear = core::idCardBirthYear(number);
        if (birthYear != 0 && (birthYear < core::kEarliestBirthYear || birthYear > thisYear)) {
            ++failures;
            progress.hide();
            report(label, QStringLiteral("birth year %1 is outside %2 to %3").arg(birthYear).arg(core::kEarliestBirthYear).arg(thisYear));
        }
        if (const QString normal = core::normaliseIdCard(number); !normal.isEmpty())
            holders[normal] << key;
        if (!query->value(o + 3).isNull() && !query->value(o + 4).isNull())
            seats[{query->value(o + 5).toString(), query->value(o + 3).toInt(), query->value(o + 4).toInt()}]
                << recordLabel(key, name, QString());
        if (request.checkPhotos) {
            photos.add(label, query->value(o + 6).toByteArray());
            for (const auto &[photoLabel, warning] : photos.warnings(false)) {
                progress.hide();
                report(photoLabel, warning);
            }
        }
        progress.update(done);
    }
    for (const auto &[photoLabel, warning] : photos.warnings(true)) {
        progress.hide();
        report(photoLabel, warning);
    }
    progress.finish();

    for (const auto &[number, keys] : holders) {
        if (keys.size() > 1) {
            ++failures;
            report(core::echoValue(number), texts::idCardDuplicate() + QStringLiteral(" (") + keys.join(QStringLiteral(", ")) + u')');
        }
    }
    std::map<QString, int> sharedPerYear;
    for (const auto &[seat, labels] : seats) {
        if (labels.size() > 1) {
            ++failures;
            const auto &[year, room, chair] = seat;
            ++sharedPerYear[year];
            const QString place = QStringLiteral("room %1 seat %2").arg(room).arg(chair);
            report(year.isEmpty() ? place : QStringLiteral("exam year %1, %2").arg(core::echoValue(year), place),
                   texts::seatDuplicate() + QStringLiteral(" (") + labels.join(QStringLiteral(", ")) + u')');
        }
    }
    for (const auto &[year, count] : sharedPerYear)
        printLine(Stream::Error, year.isEmpty() ? QStringLiteral("%1 shared seats without an exam year").arg(count)
                                                : QStringLiteral("%1 shared seats in exam year %2").arg(count).arg(core::echoValue(year)));
    if (request.checkPhotos)
        printLine(Stream::Error, photos.summary());
    printLine(Stream::Error, QStringLiteral("%1 records checked: %2 problems, %3 notices").arg(done).arg(failures).arg(notices));
    return failures > 0 ? 1 : 0;
}

} // namespace tolvane::cli
