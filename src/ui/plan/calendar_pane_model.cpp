#include "ui/plan/calendar_pane_model.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_categories.h"
#include "ui/plan/plan_home_model.h"

#include <algorithm>

namespace vesk {

namespace {

// The range titles read in the running language; the day title keeps its Chinese weekday.
bool calendarInEnglish()
{
    return VeskLanguage::current() == VeskLanguage::en;
}

QLocale calendarLocale()
{
    return QLocale(calendarInEnglish() ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
}

} // namespace

CalendarPaneModel::CalendarPaneModel(PlanHomeModel* home, TimelineStore* timeline, Clock* clock, QObject* parent)
    : QObject(parent)
    , home_(home)
    , timeline_(timeline)
    , clock_(clock)
{
    connect(home_, &PlanHomeModel::planChanged, this, &CalendarPaneModel::refresh);
}

void CalendarPaneModel::refresh()
{
    // Dropped before the signal goes out, not in a handler of it: QML bindings hear a signal
    // before any C++ connection does, so a board would read the old items and keep them.
    rangeItems_.reset();
    dayRowsCache_.reset();
    weekColumnsCache_.reset();
    monthRowsCache_.reset();
    weekDatesCache_.reset();
    emit changed();
}

QDate CalendarPaneModel::anchorDay() const
{
    return home_->anchorDate().toTimeZone(timeline_->timeZone()).date();
}

QDateTime CalendarPaneModel::at(const QDate& date) const
{
    return date.startOfDay(timeline_->timeZone());
}

QList<TimelineItem> CalendarPaneModel::dayItems(const QDate& date) const
{
    if (!rangeItems_)
        rangeItems_ = home_->itemsOfDays(visibleDates());
    if (!rangeItems_->contains(date))
        rangeItems_->insert(date, home_->itemsOfDays({date}).value(date));
    return rangeItems_->value(date);
}

QString CalendarPaneModel::mode() const
{
    return toRaw(home_->calendarMode());
}

QList<QDate> CalendarPaneModel::weekDates(const QDate& date)
{
    QList<QDate> dates;
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    for (int i = 0; i < 7; ++i)
        dates.append(monday.addDays(i));
    return dates;
}

QList<QList<QDate>> CalendarPaneModel::monthGrid(const QDate& date)
{
    const QDate first(date.year(), date.month(), 1);
    const QDate end = first.addMonths(1);
    QList<QList<QDate>> rows;
    QDate cursor = weekDates(first).constFirst();
    while (rows.size() < 6) {
        if (cursor >= end && rows.size() >= 5)
            break;
        rows.append(weekDates(cursor));
        cursor = cursor.addDays(7);
    }
    return rows;
}

int CalendarPaneModel::plannedMinutes(const TimelineItem& item)
{
    return std::max(0, item.shownMinutes().value_or(0));
}

QString CalendarPaneModel::durationText(int minutes)
{
    if (minutes < 1)
        return L10n::format(QStringLiteral("%lld 分钟"), qint64(0));
    if (minutes < 60)
        return L10n::format(QStringLiteral("%lld 分钟"), qint64(minutes));
    if (minutes % 60 == 0)
        return L10n::format(QStringLiteral("%lld 小时"), qint64(minutes / 60));
    return L10n::format(QStringLiteral("%lld 小时 %lld 分"), qint64(minutes / 60), qint64(minutes % 60));
}

QList<QDate> CalendarPaneModel::visibleDates() const
{
    switch (home_->calendarMode()) {
    case CalendarMode::day: return {anchorDay()};
    case CalendarMode::week: return weekDates(anchorDay());
    case CalendarMode::month: {
        QList<QDate> dates;
        for (const QList<QDate>& row : monthGrid(anchorDay()))
            dates += row;
        return dates;
    }
    }
    return {};
}

QString CalendarPaneModel::title() const
{
    const QDateTime anchor = home_->anchorDate();
    const QTimeZone& zone = timeline_->timeZone();
    switch (home_->calendarMode()) {
    case CalendarMode::day:
        return calendarInEnglish()
            ? VeskDateFormatters::string(anchor, QStringLiteral("EEEE, MMM d, yyyy"), QLocale(QStringLiteral("en_US")), zone)
            : VeskDateFormatters::string(anchor, QStringLiteral("yyyy年M月d日 EEEE"), QLocale(QStringLiteral("zh_CN")), zone);
    case CalendarMode::week: {
        const QList<QDate> dates = weekDates(anchorDay());
        return VeskDateFormatters::string(at(dates.constFirst()), calendarInEnglish() ? QStringLiteral("MMM d, yyyy") : QStringLiteral("yyyy年M月d日"),
                                          calendarLocale(), zone)
            + QStringLiteral(" - ")
            + VeskDateFormatters::string(at(dates.constLast()), calendarInEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                         calendarLocale(), zone);
    }
    case CalendarMode::month:
        return VeskDateFormatters::string(anchor, calendarInEnglish() ? QStringLiteral("MMMM yyyy") : QStringLiteral("yyyy年M月"),
                                          calendarLocale(), zone);
    }
    return {};
}

QVariantList CalendarPaneModel::stats() const
{
    qint64 count = 0;
    qint64 done = 0;
    qint64 minutes = 0;
    for (const QDate& date : visibleDates()) {
        for (const TimelineItem& item : dayItems(date)) {
            ++count;
            if (item.status == TimelineItemStatus::done)
                ++done;
            minutes += plannedMinutes(item);
        }
    }
    QVariantList pills;
    const auto pill = [&](const QString& title, const char* icon) {
        pills.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("icon"), QString::fromLatin1(icon)}});
    };
    pill(L10n::format(QStringLiteral("共 %lld 项"), count), "number");
    if (done >= 1)
        pill(L10n::format(QStringLiteral("完成 %lld"), done), "checkmark.circle");
    if (minutes >= 1)
        pill(L10n::format(QStringLiteral("%lld 分钟"), minutes), "clock");
    return pills;
}

bool CalendarPaneModel::bannerOverloaded() const
{
    int total = 0;
    for (const TimelineItem& item : dayItems(anchorDay()))
        total += plannedMinutes(item);
    return total > workdayMinutes;
}

QString CalendarPaneModel::bannerText() const
{
    const QList<TimelineItem> items = dayItems(anchorDay());
    int total = 0;
    for (const TimelineItem& item : items)
        total += plannedMinutes(item);
    if (total < 1)
        return {};
    const QTimeZone& zone = timeline_->timeZone();
    const QString day = anchorDay() == clock_->now().toTimeZone(zone).date()
        ? todayLabel()
        : VeskDateFormatters::string(home_->anchorDate(), calendarInEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                     calendarLocale(), zone);
    if (total > workdayMinutes)
        return L10n::format(QStringLiteral("%@已排 %@（%lld 项，含日历会议）· 超出假设工时 %@，考虑挪走或拆小"), day,
                            durationText(total), qint64(items.size()), durationText(total - workdayMinutes));
    return L10n::format(QStringLiteral("%@已排 %@（%lld 项，含日历会议）"), day, durationText(total),
                        qint64(items.size()));
}

// --- Boards ---

double CalendarPaneModel::weekStartOffset(double offered) const
{
    const QList<QDate> dates = weekDates(anchorDay());
    qsizetype shown = dates.indexOf(clock_->now().toTimeZone(timeline_->timeZone()).date());
    if (shown < 0)
        shown = std::max<qsizetype>(0, dates.indexOf(anchorDay()));
    return WeekBoardLayout::offsetShowing(int(shown), offered);
}

bool CalendarPaneModel::isToday(const QDate& date) const
{
    return date == clock_->now().toTimeZone(timeline_->timeZone()).date();
}

QList<CalendarPaneModel::DayPeriodSection> CalendarPaneModel::dayPeriodSections(const QList<TimelineItem>& items,
                                                                                 const QTimeZone& zone)
{
    DayPeriodSection parts[] = {{QStringLiteral("morning"), {}}, {QStringLiteral("afternoon"), {}},
                                {QStringLiteral("evening"), {}}};
    for (const TimelineItem& item : items) {
        const int hour = item.scheduledDate.toTimeZone(zone).time().hour();
        parts[hour < 12 ? 0 : hour > 17 ? 2 : 1].items.append(item);
    }
    QList<DayPeriodSection> sections;
    for (DayPeriodSection& part : parts) {
        if (!part.items.isEmpty())
            sections.append(std::move(part));
    }
    return sections;
}

QString CalendarPaneModel::compactMinutesText(int minutes)
{
    if (minutes <= 59)
        return L10n::format(QStringLiteral("%lld 分"), qint64(minutes));
    const double hours = minutes / 60.0;
    if (hours == double(qint64(hours)))
        return L10n::format(QStringLiteral("%.0f 小时"), hours);
    return L10n::format(QStringLiteral("%.1f 小时"), hours);
}

QVariantMap CalendarPaneModel::dayBoard() const
{
    if (home_->calendarMode() != CalendarMode::day)
        return {};
    const QDate day = anchorDay();
    const QList<TimelineItem> items = dayItems(day);
    int total = 0;
    qint64 done = 0;
    for (const TimelineItem& item : items) {
        total += plannedMinutes(item);
        done += item.status == TimelineItemStatus::done ? 1 : 0;
    }
    const qint64 count = items.size();
    const bool overloaded = total > workdayMinutes;
    const QLocale locale = calendarLocale();
    const QDateTime anchor = at(day);
    const QString date = VeskDateFormatters::string(
        anchor, calendarInEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"), locale, timeline_->timeZone());
    const QString weekday = VeskDateFormatters::string(anchor, QStringLiteral("EEEE"), locale, timeline_->timeZone());
    return {
        {QStringLiteral("dayNumber"), day.day()},
        {QStringLiteral("titleText"), L10n::format(QStringLiteral("%@ · %@"), date, weekday)},
        {QStringLiteral("isToday"), isToday(day)},
        {QStringLiteral("isEmpty"), items.isEmpty()},
        {QStringLiteral("countText"), L10n::format(QStringLiteral("共 %lld 项日程"), count)},
        {QStringLiteral("doneText"), L10n::format(QStringLiteral("已完成 %lld/%lld"), done, count)},
        {QStringLiteral("allDone"), done == count},
        {QStringLiteral("estimateText"),
         total >= 1 ? L10n::format(QStringLiteral("预计共 %@"), compactMinutesText(total)) : QString()},
        {QStringLiteral("hasLoad"), !items.isEmpty() && total > 0},
        {QStringLiteral("loadLabel"),
         L10n::string(overloaded ? QStringLiteral("超出 8h 假设工时") : QStringLiteral("当日排期负载"))},
        {QStringLiteral("loadValue"), compactMinutesText(total)},
        {QStringLiteral("loadFraction"), std::clamp(double(total) / workdayMinutes, 0.0, 1.0)},
        {QStringLiteral("overloaded"), overloaded},
    };
}

QVariantMap CalendarPaneModel::dayCard(const TimelineItem& item) const
{
    const CategoryLook look = categoryLook(item.category);
    const bool done = item.status == TimelineItemStatus::done;
    const std::optional<int> minutes = item.shownMinutes();
    const QString detail = item.detail.value_or(QString()).trimmed();
    const QString deliverable = item.deliverable.value_or(QString()).trimmed();
    QString subtaskText;
    if (item.subtasks && !item.subtasks->isEmpty()) {
        const auto stepsDone = std::count_if(item.subtasks->begin(), item.subtasks->end(),
                                             [](const SubTask& step) { return step.isDone; });
        subtaskText = L10n::format(QStringLiteral("%lld/%lld"), qint64(stepsDone), qint64(item.subtasks->size()));
    }
    return {
        {QStringLiteral("kind"), QStringLiteral("card")},
        {QStringLiteral("id"), item.id},
        {QStringLiteral("time"),
         itemTimeText(item.scheduledDate)},
        {QStringLiteral("minutesText"), minutes && *minutes >= 1 ? compactMinutesText(*minutes) : QString()},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("isDone"), done},
        {QStringLiteral("isCalendar"), item.source == TimelineItemSource::calendar},
        {QStringLiteral("color"), QString::fromLatin1(look.color)},
        // The detail hides the expected output: only one of the two shows.
        {QStringLiteral("secondary"),
         !detail.isEmpty() ? detail
                           : deliverable.isEmpty() ? QString()
                                                   : L10n::format(QStringLiteral("预计产出：%@"), deliverable)},
        {QStringLiteral("secondaryIsDeliverable"), detail.isEmpty() && !deliverable.isEmpty()},
        {QStringLiteral("subtaskText"), subtaskText},
        {QStringLiteral("categoryLabel"), L10n::string(QString::fromUtf8(look.label))},
        {QStringLiteral("toggleHelp"), L10n::string(done ? QStringLiteral("标为未完成") : QStringLiteral("标为完成"))},
    };
}

QVariantList CalendarPaneModel::dayRows() const
{
    if (home_->calendarMode() != CalendarMode::day)
        return {};
    if (dayRowsCache_)
        return *dayRowsCache_;
    QVariantList rows;
    for (const DayPeriodSection& section :
         dayPeriodSections(dayItems(anchorDay()), timeline_->timeZone())) {
        int minutes = 0;
        for (const TimelineItem& item : section.items)
            minutes += plannedMinutes(item);
        QString count = L10n::format(QStringLiteral("%lld 项"), qint64(section.items.size()));
        if (minutes >= 1)
            count += QStringLiteral(" · ") + compactMinutesText(minutes);
        const bool morning = section.id == QLatin1String("morning");
        const bool evening = section.id == QLatin1String("evening");
        rows.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("section")},
            {QStringLiteral("id"), section.id},
            {QStringLiteral("title"), morning   ? P(QStringLiteral("上午"), QStringLiteral("Morning"))
                                      : evening ? P(QStringLiteral("晚间"), QStringLiteral("Evening"))
                                                : P(QStringLiteral("下午"), QStringLiteral("Afternoon"))},
            {QStringLiteral("hint"), morning   ? QStringLiteral("00:00 – 12:00")
                                     : evening ? QStringLiteral("18:00 – 24:00")
                                               : QStringLiteral("12:00 – 18:00")},
            {QStringLiteral("icon"), morning   ? QStringLiteral("sunrise.fill")
                                     : evening ? QStringLiteral("moon.stars.fill")
                                               : QStringLiteral("sun.max.fill")},
            {QStringLiteral("countText"), count},
        });
        for (const TimelineItem& item : section.items)
            rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("card")}, {QStringLiteral("id"), item.id}});
    }
    dayRowsCache_ = rows;
    return rows;
}

QVariantMap CalendarPaneModel::dayRow(int index) const
{
    const QVariantList rows = dayRows();
    if (index < 0 || index >= rows.size())
        return {};
    const QVariantMap row = rows[index].toMap();
    if (row.value(QStringLiteral("kind")) != QLatin1String("card"))
        return row;
    const QString id = row.value(QStringLiteral("id")).toString();
    for (const TimelineItem& item : dayItems(anchorDay())) {
        if (item.id == id)
            return dayCard(item);
    }
    return {};
}

QString CalendarPaneModel::itemTimeText(const QDateTime& date) const
{
    const QLocale locale;
    const QTimeZone& zone = timeline_->timeZone();
    if (!itemTimeFormatter_ || locale != itemTimeLocale_ || zone != itemTimeZone_) {
        itemTimeFormatter_ = &VeskDateFormatters::formatter(QStringLiteral("HH:mm"), locale, zone);
        itemTimeLocale_ = locale;
        itemTimeZone_ = zone;
    }
    return itemTimeFormatter_->string(date);
}

WeekBoardEntry CalendarPaneModel::weekBoardEntry(const TimelineItem& item) const
{
    const std::optional<int> shown = item.shownMinutes();
    return WeekBoardEntry{item.id,
                          item.title,
                          itemTimeText(item.scheduledDate),
                          shown && *shown >= 1 ? std::optional<QString>(compactMinutesText(*shown)) : std::nullopt,
                          item.status == TimelineItemStatus::done,
                          item.source == TimelineItemSource::calendar,
                          QString::fromLatin1(categoryLook(item.category).color)};
}

QList<WeekBoardColumn> CalendarPaneModel::weekBoardColumns() const
{
    const QDate anchor = anchorDay();
    QList<WeekBoardColumn> columns;
    for (const QDate& date : weekDates(anchor)) {
        WeekBoardColumn column;
        column.id = at(date);
        column.date = date;
        column.isToday = isToday(date);
        column.isSelected = date == anchor;
        int minutes = 0;
        for (const TimelineItem& item : dayItems(date)) {
            minutes += plannedMinutes(item);
            column.entries.append(weekBoardEntry(item));
        }
        if (minutes > 0)
            column.loadText = compactMinutesText(minutes);
        column.loadFraction = double(minutes) / workdayMinutes;
        column.isOverloaded = minutes > workdayMinutes;
        columns.append(std::move(column));
    }
    return columns;
}

QVariantList CalendarPaneModel::weekColumns() const
{
    if (home_->calendarMode() != CalendarMode::week)
        return {};
    if (weekColumnsCache_)
        return *weekColumnsCache_;
    const QLocale locale = calendarLocale();
    const QDate anchor = anchorDay();
    QVariantList columns;
    // The headers only: a crowded week holds thousands of rows, made as they come into view.
    for (const QDate& date : weekDates(anchor)) {
        const QList<TimelineItem> items = dayItems(date);
        int minutes = 0;
        for (const TimelineItem& item : items)
            minutes += plannedMinutes(item);
        const bool overloaded = minutes > workdayMinutes;
        columns.append(QVariantMap{
            {QStringLiteral("key"), at(date).toMSecsSinceEpoch()},
            {QStringLiteral("date"), date.toString(Qt::ISODate)},
            {QStringLiteral("weekday"),
             VeskDateFormatters::string(at(date), QStringLiteral("EEE"), locale, timeline_->timeZone())},
            {QStringLiteral("dayNumber"), date.day()},
            {QStringLiteral("isToday"), isToday(date)},
            {QStringLiteral("isSelected"), date == anchor},
            {QStringLiteral("entryCount"), int(items.size())},
            {QStringLiteral("countText"), L10n::format(QStringLiteral("%lld 项"), qint64(items.size()))},
            {QStringLiteral("loadText"), minutes > 0 ? compactMinutesText(minutes) : QString()},
            {QStringLiteral("loadFraction"), double(minutes) / workdayMinutes},
            {QStringLiteral("isOverloaded"), overloaded},
            {QStringLiteral("help"),
             L10n::string(overloaded
                              ? QStringLiteral("当天合计超出按 8 小时工作日估算的可排时间（本机假设，不是你的实测）")
                              : QStringLiteral("按 8 小时工作日估算当天的可排时间（本机假设，不是你的实测）"))},
        });
    }
    weekColumnsCache_ = columns;
    return columns;
}

QVariantMap CalendarPaneModel::weekEntry(int column, int index) const
{
    // Asked for every row in view: the week's dates are worked out once per change.
    if (!weekDatesCache_)
        weekDatesCache_ = weekDates(anchorDay());
    const QList<QDate>& dates = *weekDatesCache_;
    if (column < 0 || column >= dates.size())
        return {};
    const QList<TimelineItem> items = dayItems(dates[column]);
    if (index < 0 || index >= items.size())
        return {};
    const WeekBoardEntry entry = weekBoardEntry(items[index]);
    return {
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("timeText"), entry.timeText},
        {QStringLiteral("metaText"), entry.metaText.value_or(QString())},
        {QStringLiteral("isDone"), entry.isDone},
        {QStringLiteral("isFixed"), entry.isFixed},
        {QStringLiteral("tint"), entry.tint},
        {QStringLiteral("help"), entry.isFixed ? L10n::format(QStringLiteral("外部日历会议 · %@ %@"), entry.timeText,
                                                              entry.metaText.value_or(QString()))
                                               : entry.title},
    };
}

QVariantList CalendarPaneModel::monthRows() const
{
    if (home_->calendarMode() != CalendarMode::month)
        return {};
    if (monthRowsCache_)
        return *monthRowsCache_;
    const QDate anchor = anchorDay();
    QVariantList rows;
    for (const QList<QDate>& week : monthGrid(anchor)) {
        QVariantList cells;
        for (const QDate& date : week) {
            const QList<TimelineItem> items = dayItems(date);
            QVariantList chips;
            for (qsizetype i = 0; i < std::min<qsizetype>(3, items.size()); ++i) {
                const TimelineItem& item = items[i];
                chips.append(QVariantMap{{QStringLiteral("id"), item.id},
                                         {QStringLiteral("title"), item.title},
                                         {QStringLiteral("isDone"), item.status == TimelineItemStatus::done},
                                         {QStringLiteral("color"), QString::fromLatin1(categoryLook(item.category).color)}});
            }
            cells.append(QVariantMap{
                {QStringLiteral("date"), date.toString(Qt::ISODate)},
                {QStringLiteral("dayNumber"), date.day()},
                {QStringLiteral("isToday"), isToday(date)},
                {QStringLiteral("isSelected"), date == anchor},
                {QStringLiteral("isCurrentMonth"), date.year() == anchor.year() && date.month() == anchor.month()},
                {QStringLiteral("chips"), chips},
                {QStringLiteral("moreText"),
                 items.size() > 3 ? L10n::format(QStringLiteral("+%lld"), qint64(items.size() - 3)) : QString()},
            });
        }
        rows.append(QVariant(cells));
    }
    monthRowsCache_ = rows;
    return rows;
}

QStringList CalendarPaneModel::monthWeekdays() const
{
    return {P(QStringLiteral("周一"), QStringLiteral("Mon")), P(QStringLiteral("周二"), QStringLiteral("Tue")),
            P(QStringLiteral("周三"), QStringLiteral("Wed")), P(QStringLiteral("周四"), QStringLiteral("Thu")),
            P(QStringLiteral("周五"), QStringLiteral("Fri")), P(QStringLiteral("周六"), QStringLiteral("Sat")),
            P(QStringLiteral("周日"), QStringLiteral("Sun"))};
}

void CalendarPaneModel::pickDay(const QString& isoDate)
{
    const QDate date = QDate::fromString(isoDate, Qt::ISODate);
    if (!date.isValid())
        return;
    home_->setAnchorDate(at(date));
    refresh();
}

void CalendarPaneModel::open(const TimelineItem& item)
{
    home_->openEditor(item);
}

void CalendarPaneModel::openDayItem(const QString& id)
{
    for (const TimelineItem& item : dayItems(anchorDay())) {
        if (item.id == id) {
            open(item);
            return;
        }
    }
}

void CalendarPaneModel::openWeekEntry(const QString& id)
{
    // An item shown on several days (an event across days) opens as its earliest day's copy.
    for (const QDate& date : weekDates(anchorDay())) {
        for (const TimelineItem& item : dayItems(date)) {
            if (item.id == id) {
                open(item);
                return;
            }
        }
    }
}

void CalendarPaneModel::toggleDone(const QString& id)
{
    timeline_->toggleItemDone(id);
}

void CalendarPaneModel::addTask()
{
    home_->dayList()->setShowAddTaskSheet(true);
}

QString CalendarPaneModel::todayLabel() const
{
    return P(QStringLiteral("今天"), QStringLiteral("Today"));
}

QString CalendarPaneModel::modeLabel(const QString& raw) const
{
    switch (calendarModeFromRaw(raw).value_or(CalendarMode::week)) {
    case CalendarMode::day: return P(QStringLiteral("日"), QStringLiteral("Day"));
    case CalendarMode::week: return P(QStringLiteral("周"), QStringLiteral("Week"));
    case CalendarMode::month: return P(QStringLiteral("月"), QStringLiteral("Month"));
    }
    return {};
}

void CalendarPaneModel::goToday()
{
    home_->setAnchorDate(clock_->now());
    refresh();
}

void CalendarPaneModel::shift(int delta)
{
    const QDateTime anchor = home_->anchorDate().toTimeZone(timeline_->timeZone());
    QDateTime moved;
    switch (home_->calendarMode()) {
    case CalendarMode::day: moved = anchor.addDays(delta); break;
    case CalendarMode::week: moved = anchor.addDays(qint64(delta) * 7); break;
    case CalendarMode::month: moved = anchor.addMonths(delta); break;
    }
    if (moved.isValid())
        home_->setAnchorDate(moved);
    refresh();
}

void CalendarPaneModel::setMode(const QString& raw)
{
    if (const std::optional<CalendarMode> mode = calendarModeFromRaw(raw)) {
        home_->setCalendarMode(*mode);
        refresh();
    }
}

} // namespace vesk
