#pragma once

#include "datasource.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

namespace tolvane::widgets {


/// @brief A line edit bound to one text field of the current record through a DataSource.
///
/// It shows the field's display text and follows every change of the record. While the
/// dataset is browsing, the first key that would change the text puts the dataset into edit
/// (or insert) state before it takes effect; while the dataset is inactive it takes no input.
/// A changed text is written into the field when the focus leaves or the record is updated.
/// The text never exceeds the field's width in GB18030 bytes. An identity-card number is
/// normalised (core::normaliseIdCard) as it is written, and shown so.
class DBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    /// Binds the edit to the field named @p field; its width comes from the enrolment fields.
    void setDataField(const QString &field);
    QString dataField() const { return m_field; }
    /// The field's width in GB18030 bytes; 0 for no limit.
    int fieldWidth() const { return m_width; }

    /// Whether the text was changed since it was last shown or written.
    bool isTextModified() const { return m_textModified; }
    /// Writes a changed text into the field now.
    void updateRecord();
    /// Shows the field's current value again, dropping what was typed, and selects it all.
    void reset();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    db::Dataset *dataset() const;
    void dataChanged();
    void showField();
    /// Bound to a field of an open dataset.
    bool isActive() const;
    /// The dataset is in edit or insert state.
    bool isEditing() const;
    /// Automatic editing: puts the dataset into edit state; false when the edit takes no input.
    bool beginEdit();
    void pasteLimited();
    /// The part of @p event's commit that fits the field's width with the text it keeps.
    QString fittingCommit(const QInputMethodEvent &event) const;

    QPointer<DataSource> m_source;
    QString m_field;
    int m_width = 0;
    bool m_textModified = false;
    bool m_showing = false; // the text is being set from the field, not typed
};

/// Whether @p event is a key that changes a line edit's text: a printable character,
/// Backspace, Delete, paste or cut.
bool isModifyingKey(const QKeyEvent &event);

} // namespace tolvane::widgets
