#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

namespace tolvane::widgets {

class DBEdit;

/// @brief Marks a bound identity-card edit whose number fails its check (check character, birth
/// date, sex digit against the record's sex) with a colour, a tooltip and the accessible description.
///
/// The number is looked at when the operator leaves the edit and whenever the record shown
/// changes while the edit is not being typed in. It only warns: saving goes on as ever, since a
/// real card can carry an old number.
class IdCardWarning : public QObject
{
    Q_OBJECT
public:
    /// Watches @p edit, which is bound to the identity-card field; the edit owns the warning.
    explicit IdCardWarning(DBEdit *edit);

    /// The warning shown now; empty when the number passes.
    QString text() const { return m_text; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void evaluate();
    void show(const QString &text);

    QPointer<DBEdit> m_edit;
    QPalette m_palette; // the edit's own, put back once the number passes
    QString m_text;
};

} // namespace tolvane::widgets
