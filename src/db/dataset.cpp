#include "dataset.h"

#include "core/error.h"
#include "core/textclean.h"
#include "core/textwidth.h"
#include "serversettings.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlRecord>

namespace tolvane::db {

using core::enrolFields;
using core::FieldKind;
using core::fieldIndex;
using core::kFieldCount;
using core::kKeyColumn;
using core::kPhotoField;
using core::kDefaultStatement;
using core::FieldDef;
using core::cutToWidth;
using core::gbByteLength;

namespace {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("String");
    case FieldKind::Integer:
        return QStringLiteral("Integer");
    case FieldKind::Blob:
        return QStringLiteral("Blob");
    }
    return {};
}

QString typeName(int typeId)
{
    switch (typeId) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return QStringLiteral("String");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QStringLiteral("Integer");
    case QMetaType::UInt:
        return QStringLiteral("LongWord");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("LargeInt");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Float");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QByteArray:
        return QStringLiteral("Blob");
    case QMetaType::QDate:
        return QStringLiteral("Date");
    case QMetaType::QTime:
        return QStringLiteral("Time");
    case QMetaType::QDateTime:
        return QStringLiteral("DateTime");
    default:
        return QStringLiteral("Unknown");
    }
}

// Decides at load time whether a column fits its field. A 64-bit integer column is refused for an
// Integer field, and a text column is taken for a Blob because normalised turns it into UTF-8
// bytes.
bool accepts(FieldKind kind, int typeId)
{
    switch (kind) {
    case FieldKind::Text:
        return typeId == QMetaType::QString || typeId == QMetaType::QChar;
    case FieldKind::Integer:
        // Up to 32 bits, signed or not: ODBC drivers report some integer columns as unsigned
        // (SQL Server's tinyint).
        return typeId == QMetaType::Int || typeId == QMetaType::Short || typeId == QMetaType::UShort
            || typeId == QMetaType::SChar || typeId == QMetaType::UChar || typeId == QMetaType::UInt;
    case FieldKind::Blob:
        return typeId == QMetaType::QByteArray || typeId == QMetaType::QString;
    }
    return false;
}

// A value as the dataset holds it: an invalid variant for null, otherwise of the field's kind.
QVariant normalised(FieldKind kind, const QVariant &value)
{
    if (isNull(value))
        return {};
    switch (kind) {
    case FieldKind::Text:
        return value.toString();
    // The test is on the type, not the size: an unsigned 5 is also held as a 64-bit value, so code
    // that checks the type of an Integer field meets both widths.
    case FieldKind::Integer:
        // An unsigned value past the int range keeps its value.
        return value.typeId() == QMetaType::UInt ? QVariant(value.toLongLong()) : QVariant(value.toInt());
    case FieldKind::Blob:
        return value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
    }
    return {};
}

// Bytes are read as UTF-8, the reverse of what normalised does with a text column that feeds a
// Blob field.
QString displayOf(const QVariant &value)
{
    if (isNull(value))
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace

Dataset::Dataset(Connection *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_sql(QString::fromLatin1(kDefaultStatement))
    , m_photos(photoCacheBytesSetting())
    , m_writer(connection)
{
}

Dataset::~Dataset() = default;

// Always throws, so the code after a call to it, as in requireActive and requireEditing, runs only
// when the check has passed.
void Dataset::fail(const QString &message) const
{
    throw Error(name() + QStringLiteral(": ") + message);
}

QString Dataset::lostConnectionMessage()
{
    return RowWriter::lostConnectionMessage();
}

void Dataset::requireActive() const
{
    if (m_state == State::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Dataset::requireEditing() const
{
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
}

// Signals only a real change of state; callers announce changed data apart from it, through
// notify.
void Dataset::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Dataset::notify()
{
    Q_EMIT recordChanged();
}

void Dataset::writePendingTexts()
{
    if (m_pendingTexts)
        m_pendingTexts->writePending();
}

// Closing drops a pending record without saving it, because close does not settle. The new
// statement runs at the next open.
void Dataset::setStatement(const QString &sql, const QVariantList &params)
{
    close();
    m_sql = sql;
    m_params = params;
}

void Dataset::open()
{
    if (isActive())
        return;
    // Load comes before any change of cursor or state, so a failed load leaves the dataset
    // inactive.
    load();
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    setState(State::Browse);
    notify();
}

void Dataset::load()
{
    // The columns first, without rows, so that the photos need not travel with the snapshot.
    const QSqlRecord record = m_writer.columnsOf(m_sql, m_params);
    const auto &fields = enrolFields();
    QString keyColumn;
    for (int c = 0; c < record.count(); ++c) {
        // The column's own spelling is kept for the writer; the name stays empty when the result
        // has no key column.
        if (record.fieldName(c).compare(QLatin1StringView(kKeyColumn), Qt::CaseInsensitive) == 0)
            keyColumn = record.fieldName(c);
    }
    std::array<QString, kFieldCount> columns;
    // Every field must be present with a fitting type, or the load fails before a row is read.
    // Columns that match no field are ignored.
    for (int f = 0; f < kFieldCount; ++f) {
        const int c = record.indexOf(QString::fromLatin1(fields[f].name)); // case-insensitive
        if (c < 0)
            fail(QStringLiteral("Field '%1' not found").arg(QString::fromLatin1(fields[f].name)));
        const int typeId = record.field(c).metaType().id();
        if (!accepts(fields[f].kind, typeId))
            fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                     .arg(QString::fromLatin1(fields[f].name), kindName(fields[f].kind), typeName(typeId)));
        columns[f] = record.fieldName(c);
    }
    m_writer.useColumns(keyColumn, columns);

    // With a key, a photo can be fetched later, so the rows are marked as not having theirs.
    // Without one there is nothing to fetch it by, and the photo must be taken from the row
    // itself.
    const bool lazyPhotos = m_writer.keyed();
    std::vector<std::unique_ptr<Row>> rows;
    m_writer.readRows(m_sql, m_params, [&](const QVariant &key, std::array<QVariant, kFieldCount> &values) {
        auto row = std::make_unique<Row>();
        row->key = key;
        for (int f = 0; f < kFieldCount; ++f)
            row->values[f] = normalised(fields[f].kind, values[f]);
        row->photoLoaded = !lazyPhotos;
        rows.push_back(std::move(row));
    });
    // The new rows replace the old ones only after the whole result has been read, so an error on
    // the way leaves the old rows untouched. The photo stores are emptied with them, as they may
    // hold older photos under the same keys.
    m_rows = std::move(rows);
    m_pending.reset();
    m_photos.clear();
    m_readAhead.clear();
}

void Dataset::close()
{
    // A pending record is discarded, not posted; a caller that wants it saved must post before
    // closing. The signals come last, so that listeners find the dataset already empty.
    if (m_state == State::Inactive)
        return;
    m_rows.clear();
    m_pending.reset();
    m_photos.clear();
    m_readAhead.clear();
    m_writer.reset();
    m_cursor = -1;
    m_bof = m_eof = false;
    m_modified = false;
    setState(State::Inactive);
    notify();
}

void Dataset::settle()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert) {
        writePendingTexts();
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::first()
{
    settle();
    m_readAhead.clear(); // a walk starts here: it reads the photos as they are now
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify();
}

void Dataset::last()
{
    settle();
    // An empty dataset gives -1, the same mark for no record that first and open use.
    m_cursor = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    notify();
}

// Stepping back from the first record leaves the cursor there and only sets m_bof. From position
// 1, one call gives 0 with m_bof false, and the next stays at 0 with m_bof true.
void Dataset::prior()
{
    settle();
    if (m_bof)
        return;
    if (m_cursor > 0) {
        --m_cursor;
        m_bof = m_eof = false;
    } else {
        m_bof = true;
        m_eof = false;
    }
    notify();
}

// The end is reported one step after the last record. With three rows and the cursor at 0, two
// calls reach position 2, and the third stays there and sets m_eof, so a loop that runs until the
// end handles the last record once.
void Dataset::next()
{
    settle();
    if (m_eof)
        return;
    if (m_cursor + 1 < int(m_rows.size())) {
        ++m_cursor;
        m_bof = m_eof = false;
    } else {
        m_eof = true;
        m_bof = false;
    }
    notify();
}

// A pending insert is not counted until it is posted.
int Dataset::recordCount() const
{
    requireActive();
    return int(m_rows.size());
}

bool Dataset::isEmpty() const
{
    return m_rows.empty();
}

// Counts from zero and is -1 without rows. During an insert it still gives the position held
// before the insert.
int Dataset::recNo() const
{
    return m_cursor;
}

void Dataset::edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    // With no record to edit, the call starts a new one, so the state afterwards may be Insert.
    if (m_rows.empty()) {
        insert();
        return;
    }
    // The edit works on a copy. The row in m_rows stays as it was read, which lets post compare
    // against it and lets cancel simply drop the copy.
    m_pending = std::make_unique<Row>(*m_rows[size_t(m_cursor)]);
    m_pending->changed.reset();
    m_modified = false;
    setState(State::Edit);
    notify();
}

void Dataset::insert()
{
    // Settling comes before the position is noted, because posting an earlier insert moves the
    // cursor to the new row.
    settle();
    m_beforeInsert = m_cursor;
    m_pending = std::make_unique<Row>();
    // A new record has no stored photo to fetch; marked as loaded, its photo simply reads as null.
    m_pending->photoLoaded = true;
    m_modified = false;
    setState(State::Insert);
    notify();
}

void Dataset::post()
{
    requireEditing();
    m_readAhead.clear();
    writePendingTexts();
    if (m_state == State::Insert) {
        writeInsert();
        cachePhoto(*m_pending);
        m_rows.push_back(std::move(m_pending));
        m_cursor = int(m_rows.size()) - 1;
    } else {
        const Row &original = *m_rows[size_t(m_cursor)];
        m_writer.update(*m_pending, original, [&] { return rowPhoto(original); });
        if (m_writer.inBatch() && !m_batchBackup.contains(m_cursor))
            m_batchBackup[m_cursor] = std::make_unique<Row>(*m_rows[size_t(m_cursor)]);
        m_pending->changed.reset();
        cachePhoto(*m_pending);
        *m_rows[size_t(m_cursor)] = std::move(*m_pending);
        m_pending.reset();
    }
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

void Dataset::cancel()
{
    if (m_state == State::Edit) {
        m_pending.reset();
    } else if (m_state == State::Insert) {
        m_pending.reset();
        // The rows are tested for emptiness first because clamp needs an upper bound that is not
        // below the lower one; with no rows the bounds would be 0 and -1.
        m_cursor = m_rows.empty() ? -1 : std::clamp(m_beforeInsert, 0, int(m_rows.size()) - 1);
    } else {
        return;
    }
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

void Dataset::remove()
{
    requireActive();
    // A new record is not in the database yet, so removing it only means cancelling it.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    m_readAhead.clear();
    // The database goes first: if this throws, the row and any pending edit of it are still there.
    m_writer.remove(*m_rows[size_t(m_cursor)]);
    m_pending.reset();
    m_rows.erase(m_rows.begin() + m_cursor);
    // The following record slides into the freed position, so the cursor keeps its number.
    // Removing the last of five rows, at position 4, moves it to 3.
    m_cursor = m_rows.empty() ? -1 : std::min(m_cursor, int(m_rows.size()) - 1);
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

// The pending record hides the stored one, so reads through the cursor show values that are not
// saved yet.
const Dataset::Row *Dataset::currentRow() const
{
    if (m_pending)
        return m_pending.get();
    if (m_cursor < 0 || m_cursor >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(m_cursor)].get();
}

// The stored row behind an edit; an insert has none, even though the cursor still points at a row.
Dataset::Row *Dataset::originalRow() const
{
    if (m_state == State::Insert || m_cursor < 0 || m_cursor >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(m_cursor)].get();
}

// Looks in the cache first, whatever the use. A photo read once for a walk is not put into the
// cache, so a long walk does not push out the photos kept there.
QVariant Dataset::storedPhoto(const QVariant &key, PhotoUse use) const
{
    if (const QVariant *held = m_photos.find(key))
        return *held;
    // A row removed by another desk since the snapshot shows no photo.
    const QVariant value =
        normalised(FieldKind::Blob, use == PhotoUse::ReadOnce ? walkPhoto(key) : m_writer.readPhoto(key));
    // The record being edited keeps the photo it read, whatever else the cache takes in.
    if (use == PhotoUse::Keep) {
        // The pin is set before the insert, because taking in the new photo may make the cache
        // drop others. Without an edit the invalid key names no record to keep.
        m_photos.pin(m_state == State::Edit && m_pending ? m_pending->key : QVariant());
        m_photos.insert(key, value);
    }
    return value;
}

QVariant Dataset::walkPhoto(const QVariant &key) const
{
    if (m_readAhead.holds(key))
        return m_readAhead.take(key);
    m_readAhead.clear();
    const bool current = m_cursor >= 0 && m_cursor < int(m_rows.size())
                         && m_rows[size_t(m_cursor)]->key.toString() == key.toString();
    if (!current)
        return m_writer.readPhoto(key);
    // The photos of this record and of the records after it that the walk will ask for, in one
    // statement: one round trip a group instead of one a record.
    QVariantList keys;
    for (size_t i = size_t(m_cursor); i < m_rows.size() && keys.size() < RowWriter::kPhotoGroup; ++i) {
        const Row &row = *m_rows[i];
        if (!row.photoLoaded && !m_photos.contains(row.key))
            keys.append(row.key);
    }
    const QVariantList photos = m_writer.readPhotos(keys);
    QHash<QString, QVariant> read;
    read.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (photos.at(i).isValid())
            read.insert(keys.at(i).toString(), photos.at(i));
    }
    m_readAhead.fill(keys, read);
    return m_readAhead.take(key);
}

QVariant Dataset::rowPhoto(const Row &row, PhotoUse use) const
{
    return row.photoLoaded ? row.values[kPhotoField] : storedPhoto(row.key, use);
}

void Dataset::cachePhoto(Row &row)
{
    // Without a key the row's own copy cannot be read again, so it must stay. A photo that was
    // never loaded has nothing to move.
    if (!m_writer.keyed() || !row.photoLoaded)
        return;
    m_photos.insert(row.key, row.values[kPhotoField]);
    row.values[kPhotoField] = QVariant();
    row.photoLoaded = false;
}

QVariant Dataset::valueAt(int field, PhotoUse use) const
{
    const Row *row = currentRow();
    if (!row)
        return {};
    if (field == kPhotoField && !row->photoLoaded) {
        // An unchanged photo of a record being edited is the stored one, read before the edit
        // or now; the pending record keeps its own copy.
        const Row *source = (row == m_pending.get()) ? originalRow() : row;
        if (!source)
            return {};
        const QVariant value = rowPhoto(*source, use);
        // Kept in the pending record, so later reads during this edit return the same bytes
        // without asking again.
        if (row != source) {
            m_pending->values[kPhotoField] = value;
            m_pending->photoLoaded = true;
        }
        return value;
    }
    return row->values[size_t(field)];
}

// Like the other reads by position, this takes the stored rows and does not see a pending edit. A
// position out of range, a negative one included, makes at throw.
QVariant Dataset::keyAt(int position) const
{
    requireActive();
    return m_rows.at(size_t(position))->key;
}

QString Dataset::displayTextAt(int position, QStringView field) const
{
    requireActive();
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    const Row &row = *m_rows.at(size_t(position));
    return displayOf(index == kPhotoField ? rowPhoto(row) : row.values[size_t(index)]);
}

QVariant Dataset::fieldValueAt(int position, QStringView field) const
{
    requireActive();
    const int index = fieldIndex(field);
    // The photo is refused here, because a row may not hold it and its empty value would look like
    // a null photo; photoAt fetches it.
    if (index < 0 || index == kPhotoField)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    return m_rows.at(size_t(position))->values[size_t(index)];
}

QByteArray Dataset::photoAt(int position) const
{
    requireActive();
    return rowPhoto(*m_rows.at(size_t(position))).toByteArray();
}

// Needs a key column but not that the key is among the rows, so it can read a photo outside the
// snapshot.
QByteArray Dataset::photoByKey(const QVariant &key) const
{
    if (!m_writer.keyed())
        return {};
    return storedPhoto(key).toByteArray();
}

QList<QByteArray> Dataset::photosByKeys(const QVariantList &keys) const
{
    QList<QByteArray> photos;
    if (!m_writer.keyed()) {
        photos.resize(keys.size());
        return photos;
    }
    QVariantList missing;
    for (const QVariant &key : keys) {
        if (!m_photos.find(key))
            missing << key;
    }
    const QVariantList read = missing.isEmpty() ? QVariantList() : m_writer.readPhotos(missing);
    qsizetype next = 0;
    photos.reserve(keys.size());
    for (const QVariant &key : keys) {
        if (const QVariant *held = m_photos.find(key))
            photos << held->toByteArray();
        else
            photos << normalised(FieldKind::Blob, read.value(next++)).toByteArray();
    }
    return photos;
}

void Dataset::setFieldValue(QStringView field, const QVariant &value)
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    requireEditing();
    const FieldDef &def = enrolFields()[size_t(index)];
    QVariant stored = normalised(def.kind, value);
    // Cleaning comes before cutting, so that the width is measured on the text that is stored.
    // With a width of 5, two GBK characters followed by ab take 6 bytes and lose the b. A null
    // skips this and stays null instead of becoming an empty text.
    if (def.kind == FieldKind::Text && stored.isValid())
        stored = cutToWidth(core::cleanText(stored.toString()), def.width);
    // Called for its effect: the photo read now is cached and pinned under the record's key, so
    // post later compares with this one and not with what the server holds by then.
    if (index == kPhotoField && !m_pending->photoLoaded)
        valueAt(kPhotoField); // the original is needed to recognise another desk's change
    m_pending->values[size_t(index)] = stored;
    // The field counts as changed even if the new value equals the old one, and settle will then
    // post the record.
    m_pending->changed.set(size_t(index));
    if (index == kPhotoField)
        m_pending->photoLoaded = true;
    m_modified = true;
    notify();
}

QVariant Dataset::fieldValue(QStringView field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    return valueAt(index);
}

QString Dataset::displayText(QStringView field) const
{
    return displayOf(fieldValue(field));
}

QByteArray Dataset::photo() const
{
    return valueAt(kPhotoField).toByteArray();
}

QByteArray Dataset::photoWithoutKeeping() const
{
    return valueAt(kPhotoField, PhotoUse::ReadOnce).toByteArray();
}

// Answering this may read the whole photo from the server.
bool Dataset::isPhotoNull() const
{
    return isNull(valueAt(kPhotoField));
}

void Dataset::loadPhotoFromFile(const QString &path)
{
    // Checked before the file is opened, so that a call in the wrong state reads nothing.
    requireEditing();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1").arg(path));
    setPhoto(file.readAll());
}

// Cannot clear a photo to null, as a null array is stored as an empty one; setFieldValue with an
// invalid value does that.
void Dataset::setPhoto(const QByteArray &bytes)
{
    requireEditing();
    // An empty file is an empty photo, not a missing one.
    setFieldValue(u"Photo", bytes.isNull() ? QByteArray("") : bytes);
}

void Dataset::runBatch(const std::function<void()> &walk)
{
    // An edit begun before the batch is posted here, outside it, so undoing the batch does not
    // undo that edit. The cursor and row count are noted afterwards, since this post can change
    // both.
    settle();
    const int cursor = m_cursor;
    const bool bof = m_bof;
    const bool eof = m_eof;
    const size_t rowCount = m_rows.size();
    // Runs on success and on an exception alike, so that no backup is left to be put back by a
    // later batch.
    const auto endBatch = qScopeGuard([this] { m_batchBackup.clear(); });
    m_writer.runBatch(
        [&] {
            walk();
            // Posts the last record of the walk while the batch is still running, so that it
            // succeeds or fails with the others.
            settle();
        },
        [&] {
            m_pending.reset();
            m_photos.clear(); // it may hold photos the batch wrote
            m_readAhead.clear();
            // Backups go back before the rows are cut to their old number, because a row added and
            // then edited in the batch has a backup beyond that number. With 10 rows, one edited
            // and two added, the edited row is restored and the rows at 10 and 11 are dropped.
            for (auto &[position, row] : m_batchBackup)
                *m_rows[size_t(position)] = std::move(*row);
            m_rows.resize(rowCount);
            m_cursor = cursor;
            m_bof = bof;
            m_eof = eof;
            m_modified = false;
            setState(State::Browse);
            notify();
        });
}

// All three outcomes mean that the record is stored, so post goes on in the same way; the last two
// only tell the operator what became of a record sent as the connection was lost. A failure comes
// as an exception and leaves the pending record in place.
void Dataset::writeInsert()
{
    switch (m_writer.insert(*m_pending)) {
    case RowWriter::InsertOutcome::Saved:
        break;
    case RowWriter::InsertOutcome::FoundLanded:
        Q_EMIT notice(QStringLiteral("ADOQuery1: The record sent before the connection was lost had reached the "
                                     "server; it was not saved a second time"));
        break;
    case RowWriter::InsertOutcome::SavedOnRepeat:
        Q_EMIT notice(QStringLiteral("ADOQuery1: The record sent before the connection was lost had not reached the "
                                     "server; it has been saved now"));
        break;
    }
}

} // namespace tolvane::db
