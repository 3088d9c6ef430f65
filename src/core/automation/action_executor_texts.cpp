// The executor's texts for what an act on another application met: not in front, changed since
// it was read, stopped answering, out of view, read-only, not typed.
#include "core/automation/action_executor.h"

#include "core/automation/action_executor_detail.h"
#include "core/automation/automation_error_text.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/delivery/blocking_clock.h"
#include "platform/input.h"
#include "platform/window_system.h"
#include "platform/workspace.h"
#include <QCoreApplication>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace vesk {

using namespace action_executor_detail;

QString ActionExecutor::notInFront(const QString& application)
{
    return L10n::format(u("%@ 没有到前台，这一步没有执行，免得操作到别的应用里"), application);
}

QString ActionExecutor::changedSinceRead(const QString& application)
{
    return L10n::format(u("%@ 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉"), application);
}

QString ActionExecutor::goneSinceAllowed(const QString& application, const QString& control)
{
    if (control.trimmed().isEmpty())
        return L10n::format(u("%@ 里要点击的元素在确认之后已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先重新打开菜单，再点击它；窗口里的文字没变，同样的点击就不会再问一次"),
                            application);
    return L10n::format(u("%@ 里的「%@」在确认之后已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先重新打开菜单，再点击它；窗口里的文字没变，同样的点击就不会再问一次"),
                        application, control);
}

QString ActionExecutor::stoppedAnswering(const QString& application)
{
    return L10n::format(u("%@ 停止响应了：它不再回应无障碍接口的调用（可能正开着一个对话框），它的窗口读不到也操作不了"), application);
}

QString ActionExecutor::ranOutOfTime(const QString& application, Unread what)
{
    if (what == Unread::search)
        return L10n::format(u("%@ 还在响应，但它的窗口没能在限定时间内查找完（它正忙，或窗口很大），这一步没有执行，可以再试一次"), application);
    return L10n::format(u("%@ 还在响应，但它的窗口没能在限定时间内读完，只读到一部分（它正忙，或窗口很大），这一步没有执行，可以再试一次"),
                        application);
}

QString ActionExecutor::unansweredText(const AXActionBridge::UnansweredCalls& before, const QString& application, Unread what)
{
    return AXActionBridge::unansweredCalls().silent != before.silent ? stoppedAnswering(application) : ranOutOfTime(application, what);
}

QString ActionExecutor::scopedName(const std::optional<QString>& bundleId)
{
    const std::optional<ApplicationInfo> app =
        bundleId && !bundleId->isEmpty() ? bridge_.runningApplication(*bundleId) : bridge_.frontmostApplication();
    if (app && !(app->name.isEmpty() && app->bundleIdentifier.isEmpty()))
        return app->name.isEmpty() ? app->bundleIdentifier : app->name;
    return bundleId && !bundleId->isEmpty() ? *bundleId : L10n::string(u("前台应用"));
}

QString ActionExecutor::menuItemNotShowing(const QString& application)
{
    return L10n::format(u("%@ 里要点击的菜单项已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先打开它所在的菜单，再点击它"),
                        application);
}

QString ActionExecutor::coveredControl(const QString& application, const QString& control,
                                      const AXActionBridge::PointerCover& cover)
{
    QString over;
    if (cover.window) {
        const WindowInfo& window = *cover.window;
        const QString owner = !window.applicationName.isEmpty() ? window.applicationName
                              : !window.bundleIdentifier.isEmpty() ? window.bundleIdentifier
                                                                   : QString();
        const QString title = text::trimmed(window.title);
        if (!owner.isEmpty() && !title.isEmpty())
            over = L10n::format(u("%@ 的窗口「%@」"), owner, title);
        else if (!owner.isEmpty())
            over = L10n::format(u("%@ 的窗口"), owner);
        else if (!title.isEmpty())
            over = L10n::format(u("窗口「%@」"), title);
        else
            over = L10n::string(u("另一个窗口"));
    } else if (const QString element = text::trimmed(cover.element); !element.isEmpty()) {
        over = L10n::format(u("%@ 里的「%@」"), application, element);
    } else {
        over = L10n::format(u("%@ 里的另一个元素"), application);
    }
    if (control.isEmpty())
        return L10n::format(u("%@ 里要点击的元素被 %@挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击"),
                            application, over);
    return L10n::format(u("%@ 里的「%@」被 %@挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击"), application,
                        control, over);
}

QString ActionExecutor::coveredByOwnWindow(const QString& application, const QString& control, const OwnCover& cover)
{
    if (cover.panel) {
        if (control.isEmpty())
            return L10n::format(u("%@ 里要点击的元素被 Vesk 的执行面板挡住了，面板没能移开，这一步没有点击，可以再试一次"), application);
        return L10n::format(u("%@ 里的「%@」被 Vesk 的执行面板挡住了，面板没能移开，这一步没有点击，可以再试一次"), application, control);
    }
    // Named as Vesk's whatever the window system calls the process.
    AXActionBridge::PointerCover over{cover.window, {}};
    over.window->applicationName = QStringLiteral("Vesk");
    return coveredControl(application, control, over);
}

QString ActionExecutor::pointUnderOwnWindow(QPointF point, const OwnCover& cover)
{
    const auto x = static_cast<qlonglong>(point.x());
    const auto y = static_cast<qlonglong>(point.y());
    if (cover.panel)
        return L10n::format(u("屏幕坐标 (%lld, %lld) 处被 Vesk 的执行面板挡住了，面板没能移开，这一步没有点击，可以再试一次"), x, y);
    const QString title = text::trimmed(cover.window.title);
    const QString over = title.isEmpty() ? L10n::format(u("%@ 的窗口"), QStringLiteral("Vesk"))
                                         : L10n::format(u("%@ 的窗口「%@」"), QStringLiteral("Vesk"), title);
    return L10n::format(u("屏幕坐标 (%lld, %lld) 处是 %@，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击"), x, y, over);
}

ActionResult ActionExecutor::ownInterfaceRefusal()
{
    // The model reads which action serves Vesk's own functions; the user, that nothing was clicked.
    ActionResult refused = ActionResult::failed(L10n::string(u("要点击的是 Vesk 自己的界面，Vesk 不会操作自己的界面，这一步没有点击")));
    refused.modelMessage = L10n::string(u("不能点击 Vesk 自身的 UI 元素，请使用 internalAction 调用内部功能"));
    return refused;
}

QString ActionExecutor::controlOutOfView(const QString& application, const QString& control)
{
    if (control.isEmpty())
        return L10n::format(u("%@ 里要点击的元素在屏幕外（它的窗口有一部分移出了屏幕），这一步没有点击：先把窗口移回屏幕里，再点击"),
                            application);
    return L10n::format(u("%@ 里的「%@」在屏幕外（它的窗口有一部分移出了屏幕），这一步没有点击：先把窗口移回屏幕里，再点击"),
                        application, control);
}

QString ActionExecutor::pointOutOfView(QPointF point)
{
    return L10n::format(u("屏幕坐标 (%lld, %lld) 在屏幕外，点击会落在屏幕边上别的东西上，这一步没有点击"), static_cast<qlonglong>(point.x()),
                        static_cast<qlonglong>(point.y()));
}

QString ActionExecutor::readOnlyField(const QString& application, const QString& field)
{
    if (field.isEmpty())
        return L10n::format(u("%@ 里要输入的框是只读的，不能往里输入文字，这一步没有输入"), application);
    return L10n::format(u("%@ 里的「%@」是只读的，不能往里输入文字，这一步没有输入"), application, field);
}

QString ActionExecutor::notTyped(const QString& application, const QString& field, const QString& reads)
{
    if (reads.isEmpty()) {
        if (field.isEmpty())
            return L10n::format(u("%@ 里的框在输入之后并没有这段文字（它没有接受输入），这一步没有完成"), application);
        return L10n::format(u("%@ 里的「%@」在输入之后并没有这段文字（它没有接受输入），这一步没有完成"), application, field);
    }
    if (field.isEmpty())
        return L10n::format(u("%@ 里的框在输入之后并没有这段文字（它没有接受输入），框里现在是「%@」，这一步没有完成"), application, reads);
    return L10n::format(u("%@ 里的「%@」在输入之后并没有这段文字（它没有接受输入），框里现在是「%@」，这一步没有完成"), application, field,
                        reads);
}

QString ActionExecutor::typedInPart(const QString& application, const QString& field, const QString& reads)
{
    if (field.isEmpty())
        return L10n::format(u("%@ 里的框只收下了这段文字的一部分，框里现在是「%@」（它可能限制了长度或能输入的字符），这一步没有完成"),
                            application, reads);
    return L10n::format(u("%@ 里的「%@」只收下了这段文字的一部分，框里现在是「%@」（它可能限制了长度或能输入的字符），这一步没有完成"),
                        application, field, reads);
}

QString ActionExecutor::typedNotSeen(const QString& application, bool byKeys)
{
    if (byKeys)
        return L10n::format(u("这段文字的按键已经发给 %@，但它没有及时回应读取，还没看到框里有这段文字（按键可能还在排队，等它处理后才会落进框里）。这一步没有确认完成：先看看框里有什么，别急着再输入一次"),
                            application);
    return L10n::format(u("这段文字已经设给 %@ 的框，但它没有及时回应读取，还没看到框里有这段文字。这一步没有确认完成：先看看框里有什么，别急着再输入一次"),
                        application);
}

QString ActionExecutor::typedReading(const QString& done, const QString& reads)
{
    return L10n::format(u("%@，框里现在是「%@」"), done, reads);
}

QString ActionExecutor::otherWindowInFront(const QString& application)
{
    return L10n::format(u("%@ 的另一个窗口在前台，这一步没有执行，免得操作到别的窗口里"), application);
}

QString ActionExecutor::controlNotShowing(const QString& application)
{
    return L10n::format(u("%@ 里要点击的元素不在屏幕上（比如在隐藏的标签页或收起的面板里），这一步没有执行：先让它显示出来，再点击它"),
                        application);
}

} // namespace vesk
