#include "core/recovery/accessibility_role_text.h"

#include "core/config/l10n.h"

#include <QHash>

namespace vesk::AccessibilityRoleText {

QString word(const QString& role)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("AXButton"), QStringLiteral("按钮")},
        {QStringLiteral("AXStaticText"), QStringLiteral("文字")},
        {QStringLiteral("AXTextField"), QStringLiteral("输入框")},
        {QStringLiteral("AXTextArea"), QStringLiteral("输入框")},
        {QStringLiteral("AXLink"), QStringLiteral("链接")},
        {QStringLiteral("AXCell"), QStringLiteral("单元格")},
        {QStringLiteral("AXRow"), QStringLiteral("列表行")},
        {QStringLiteral("AXMenuItem"), QStringLiteral("菜单项")},
        {QStringLiteral("AXCheckBox"), QStringLiteral("复选框")},
        {QStringLiteral("AXRadioButton"), QStringLiteral("选项")},
        {QStringLiteral("AXImage"), QStringLiteral("图片")},
    };
    return L10n::string(words.value(role, QStringLiteral("控件")));
}

} // namespace vesk::AccessibilityRoleText
