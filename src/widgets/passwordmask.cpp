#include "passwordmask.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace tolvane::widgets {

namespace {

/// @brief The application's style, except that password edits mask with "*".
class AsteriskPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void maskWithAsterisks(QLineEdit *edit)
{
    // A widget does not own its style: the edit is made the style's parent.
    auto *style = new AsteriskPasswordStyle;
    style->setParent(edit);
    edit->setStyle(style);
}

} // namespace tolvane::widgets
