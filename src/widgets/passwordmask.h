#pragma once

class QLineEdit;

namespace tolvane::widgets {

/// Makes @p edit mask each typed character with "*" whatever the style would draw; the style
/// asked for it is the edit's own, so no other control changes.
void maskWithAsterisks(QLineEdit *edit);

} // namespace tolvane::widgets
