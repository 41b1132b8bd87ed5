#pragma once

#include "core/enrolfields.h"
#include "photocache.h"
#include "photoreadahead.h"
#include "rowwriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tolvane::db {

class Connection;

/// @brief Where the texts typed for the current record wait until they are written into it:
/// the bound controls, which the dataset asks directly (never through a signal, so that a
/// refusal reaches the command that saves).
class PendingTexts
{
public:
    virtual ~PendingTexts() = default;
    /// Writes every pending text into its field now; throws what the dataset refuses.
    virtual void writePending() = 0;
};

/// @brief The enrolment dataset (`ADOQuery1`): a client-side static snapshot with a cursor, states and optimistic row writes.
///
/// The rows are read and written through its RowWriter, which holds every statement and
/// transaction; the dataset keeps the cursor, the states and the rows. Every error the dataset raises itself reads "ADOQuery1: <message>"; errors
/// from the server pass through unchanged. Photos are read lazily by key and kept in a cache
/// bounded in bytes; a photo it has dropped is read again by key when next needed. The photo
/// of the record being edited stays held, so that the conflict check compares with what was read.
class Dataset : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    explicit Dataset(Connection *connection, QObject *parent = nullptr);
    ~Dataset() override;

    QString name() const { return QStringLiteral("ADOQuery1"); }

    /// Replaces the statement and its bound values; closes the dataset first, dropping any pending change.
    void setStatement(const QString &sql, const QVariantList &params = {});
    QString statement() const { return m_sql; }
    QVariantList parameters() const { return m_params; }

    /// Runs the statement (opening the connection first if needed). Does nothing when already open.
    void open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    void first();
    void last();
    void prior();
    void next();
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    /// Saved rows of the snapshot; a record still being inserted is not counted.
    int recordCount() const;
    bool isEmpty() const;
    /// 0-based position of the current record in the snapshot; -1 with none.
    int recNo() const;

    void edit();
    void insert();
    void post();
    void cancel();
    /// `Delete`.
    void remove();

    /// Sets a field of the current record; text is cut to the field's width. Needs edit or insert state.
    void setFieldValue(QStringView field, const QVariant &value);
    /// The current record's value (pending changes included); null with no current record.
    QVariant fieldValue(QStringView field) const;
    /// Display text: text as stored, integers in decimal, empty for null.
    QString displayText(QStringView field) const;
    /// The current record's photo bytes, fetched from the server on first use.
    QByteArray photo() const;
    bool isPhotoNull() const;
    /// The current record's photo as photo() gives it (empty for a null one), but a photo read from
    /// the server for it is not kept: a walk over every record reads each photo once, and keeping
    /// them would only push out of the cache the photos the operator comes back to.
    QByteArray photoWithoutKeeping() const;
    /// Replaces the photo with the whole file; needs edit or insert state.
    void loadPhotoFromFile(const QString &path);
    /// Replaces the photo with @p bytes; needs edit or insert state.
    void setPhoto(const QByteArray &bytes);
    bool isModified() const { return m_modified; }

    /// Whether photos are read by key (the table has a key column); otherwise they come with the rows.
    bool photosByKey() const { return m_writer.keyed(); }
    /// Key of the saved record at @p position (0-based, in walk order); null for a keyless table.
    QVariant keyAt(int position) const;
    /// Display text of @p field of the saved record at @p position, as displayText gives it.
    QString displayTextAt(int position, QStringView field) const;
    /// Value of @p field of the saved record at @p position (photos excepted): null for SQL NULL.
    QVariant fieldValueAt(int position, QStringView field) const;
    /// Photo of the saved record at @p position, through the cache.
    QByteArray photoAt(int position) const;
    /// The stored photo of the row keyed @p key: the cache's, else read from the server (empty for
    /// a null photo or a row gone meanwhile).
    QByteArray photoByKey(const QVariant &key) const;
    /// The keys photosByKeys() takes at most.
    static constexpr int kPhotoGroup = RowWriter::kPhotoGroup;
    /// The stored photos of the rows keyed @p keys (at most kPhotoGroup), in the order of
    /// @p keys: the cache's where it holds them, the others read in one statement and not kept
    /// (empty for a null photo or a row gone meanwhile).
    QList<QByteArray> photosByKeys(const QVariantList &keys) const;
    /// The photo cache (its bound and what it holds).
    PhotoCache &photoCache() const { return m_photos; }

    /// Saves a pending edit or insert when a value of it changed and drops it otherwise, as a
    /// move does; the record stays current.
    void settle();

    /// Runs @p walk, which writes rows through edit and post, as one transaction. Either every
    /// write of the walk is committed, or, on any error, none is: the table, the snapshot's
    /// rows and the cursor are as they were when the walk began, and the error propagates.
    /// A pending edit is saved first, in its own commit. Another desk's change to a row since
    /// it was read still refuses that row's write, and with it the whole walk.
    void runBatch(const std::function<void()> &walk);

    /// The text of the error raised when the server went away during a command.
    static QString lostConnectionMessage();

    Connection *connection() const { return m_connection; }
    /// The controls asked for their typed texts before a post and before settling; none: nothing is asked.
    void setPendingTexts(PendingTexts *texts) { m_pendingTexts = texts; }

Q_SIGNALS:
    /// The current record, or a value of it, changed.
    void recordChanged();
    void stateChanged(tolvane::db::Dataset::State state);
    /// Something the operator should know that is not an error (how a repeated save ended).
    void notice(const QString &text);

private:
    using Row = RecordValues;

    [[noreturn]] void fail(const QString &message) const;
    void requireActive() const;
    void requireEditing() const;
    void setState(State state);
    void load();
    const Row *currentRow() const;
    Row *originalRow() const;
    QVariant valueAt(int field, PhotoUse use = PhotoUse::Keep) const;
    /// The stored photo of @p key, from the cache or the server; @p use tells the cache whether to keep one read.
    QVariant storedPhoto(const QVariant &key, PhotoUse use = PhotoUse::Keep) const;
    /// The stored photo of @p key for a walk: from the group read ahead, which is read first when
    /// it lacks @p key and @p key is the current record's.
    QVariant walkPhoto(const QVariant &key) const;
    /// The photo of a saved row: its own for a keyless table, else the stored one.
    QVariant rowPhoto(const Row &row, PhotoUse use = PhotoUse::Keep) const;
    /// Hands a saved row's photo over to the cache, for keyed tables.
    void cachePhoto(Row &row);
    void writeInsert();
    void notify();
    void writePendingTexts();

    Connection *m_connection;
    PendingTexts *m_pendingTexts = nullptr;
    QString m_sql;
    QVariantList m_params;
    State m_state = State::Inactive;
    bool m_bof = false;
    bool m_eof = false;
    bool m_modified = false;
    int m_cursor = -1;
    int m_beforeInsert = -1;

    std::vector<std::unique_ptr<Row>> m_rows;
    std::unique_ptr<Row> m_pending; // the record being edited or inserted
    mutable PhotoCache m_photos;
    mutable PhotoReadAhead m_readAhead; // the next photos of a walk; dropped whenever rows may change
    // Photos are read through it from const accessors.
    mutable RowWriter m_writer;

    // While a batch runs: the rows as they were before the batch first wrote them, by position.
    std::map<int, std::unique_ptr<Row>> m_batchBackup;
};

} // namespace tolvane::db
