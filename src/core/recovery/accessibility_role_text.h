#pragma once

#include <QString>

namespace vesk::AccessibilityRoleText {

// What a control of an accessibility role ("AXButton", "AXStaticText") is called in the running
// language ("按钮", "文字"), for messages the user reads; a role it does not know is "控件", so no
// raw role name reaches a message. Any thread.
QString word(const QString& role);

} // namespace vesk::AccessibilityRoleText
