// The narrative report's HTML document: buildHTML of NarrativeReportGenerator.
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/insights/c_number_format.h"
#include "core/insights/narrative_report_generator.h"
#include "core/vision/work_category_classifier.h"

#include <QStringList>

#include <algorithm>

namespace vesk {

namespace {

using text::u;

QString n(qint64 value)
{
    return QString::number(value);
}

// The report's sentences in the running language; HTML markup stays inside the looked-up text.
QString t(const char* key)
{
    return L10n::string(u(key));
}

using G = NarrativeReportGenerator;

// Colours come only from the palette's custom properties, besides the amber of the logo and glow
// and a few fixed tints. The hero's bottom padding keeps its intro clear of the scroll cue (40px
// up, about 66px tall) where the intro fills the first screen.
const char* const fixedStyleSheet = R"CSS(
* { margin: 0; padding: 0; box-sizing: border-box; }
html { scroll-behavior: smooth; scroll-snap-type: y proximity; overflow-x: hidden; }
body {
  font-family: 'Noto Sans SC', -apple-system, BlinkMacSystemFont, sans-serif;
  font-weight: 400;
  line-height: 1.6;
  background: var(--bg);
  color: var(--text-primary);
  -webkit-font-smoothing: antialiased;
  -moz-osx-font-smoothing: grayscale;
  overflow-x: hidden;
}
body::before {
  content: '';
  position: fixed;
  inset: 0;
  z-index: 9999;
  pointer-events: none;
  opacity: 0.025;
  background-image: url("data:image/svg+xml,%3Csvg viewBox='0 0 256 256' xmlns='http://www.w3.org/2000/svg'%3E%3Cfilter id='noise'%3E%3CfeTurbulence type='fractalNoise' baseFrequency='0.9' numOctaves='4' stitchTiles='stitch'/%3E%3C/filter%3E%3Crect width='100%25' height='100%25' filter='url(%23noise)'/%3E%3C/svg%3E");
}
.mono { font-family: 'DM Mono', 'SF Mono', 'Fira Code', monospace; letter-spacing: -0.02em; }
section {
  min-height: 100vh;
  display: flex;
  align-items: center;
  justify-content: center;
  padding: 80px 24px;
  position: relative;
  scroll-snap-align: start;
}
.section-inner { width: 100%; max-width: 680px; }
.animate-in { opacity: 0; animation: fadeInUp 0.8s cubic-bezier(0.16, 1, 0.3, 1) forwards; }
.delay-1 { animation-delay: 0.15s; }
.delay-2 { animation-delay: 0.3s; }
.delay-3 { animation-delay: 0.45s; }
.delay-4 { animation-delay: 0.6s; }
.delay-5 { animation-delay: 0.75s; }
.delay-6 { animation-delay: 0.9s; }
@keyframes fadeInUp {
  from { opacity: 0; transform: translateY(40px); }
  to { opacity: 1; transform: translateY(0); }
}
@keyframes countUp {
  from { opacity: 0; transform: scale(0.8); }
  to { opacity: 1; transform: scale(1); }
}
@keyframes barGrow { from { width: 0; } }
@keyframes pulseGlow {
  0%, 100% { opacity: 0.6; transform: translate(-50%, -50%) scale(1); }
  50% { opacity: 1; transform: translate(-50%, -50%) scale(1.15); }
}
@keyframes fadeIn { to { opacity: 1; } }
.hero { min-height: 100vh; flex-direction: column; text-align: center; overflow: hidden; padding-bottom: 128px; }
.hero::before {
  content: '';
  position: absolute;
  top: 50%;
  left: 50%;
  width: 640px;
  height: 640px;
  transform: translate(-50%, -50%);
  background: radial-gradient(circle, rgba(251, 191, 36, 0.10) 0%, rgba(251, 191, 36, 0) 70%);
  animation: pulseGlow 8s ease-in-out infinite;
  pointer-events: none;
}
.hero .section-inner { position: relative; }
.hero-logo {
  width: 48px;
  height: 48px;
  margin: 0 auto 32px;
  border-radius: 14px;
  display: flex;
  align-items: center;
  justify-content: center;
  background: rgba(251, 191, 36, 0.08);
  border: 1px solid rgba(251, 191, 36, 0.25);
  box-shadow: 0 0 32px rgba(251, 191, 36, 0.15);
}
.hero-date { font-size: 13px; letter-spacing: 0.2em; text-transform: uppercase; color: var(--text-muted); margin-bottom: 24px; }
.hero-title {
  font-size: clamp(32px, 6vw, 56px);
  font-weight: 900;
  line-height: 1.2;
  letter-spacing: -0.02em;
  margin-bottom: 24px;
  background: linear-gradient(135deg, var(--text-primary), var(--text-secondary));
  -webkit-background-clip: text;
  background-clip: text;
  -webkit-text-fill-color: transparent;
}
.hero-subtitle { font-size: 17px; font-weight: 300; line-height: 1.8; color: var(--text-secondary); }
.scroll-hint {
  position: absolute;
  bottom: 40px;
  left: 50%;
  transform: translateX(-50%);
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 8px;
  font-size: 11px;
  letter-spacing: 0.3em;
  color: var(--text-muted);
  opacity: 0;
  animation: fadeIn 1s ease 2s forwards;
}
.scroll-line { width: 1px; height: 40px; background: linear-gradient(to bottom, var(--text-muted), rgba(0, 0, 0, 0)); }
.big-label { font-size: 12px; letter-spacing: 0.2em; text-transform: uppercase; color: var(--text-muted); margin-bottom: 16px; }
.big-number {
  font-size: clamp(72px, 20vw, 160px);
  font-weight: 900;
  line-height: 1;
  letter-spacing: -0.04em;
  margin-bottom: 24px;
  animation: countUp 1s cubic-bezier(0.16, 1, 0.3, 1) forwards;
}
.big-number.amber { color: var(--accent-warm); }
.big-number.violet { color: var(--accent-cool); }
.big-number.red { color: var(--accent-danger); }
.big-number.teal { color: var(--accent-teal); }
h2 { font-size: 28px; font-weight: 700; line-height: 1.3; margin-bottom: 24px; color: var(--text-primary); }
.narrative { font-size: 20px; font-weight: 300; line-height: 1.8; color: var(--text-secondary); margin-bottom: 24px; }
.narrative strong { color: var(--text-primary); font-weight: 500; }
.narrative em { color: var(--accent-warm); font-style: normal; font-weight: 500; }
.timeline-container { margin: 32px 0; }
.timeline-labels { display: flex; justify-content: space-between; font-size: 12px; color: var(--text-muted); margin-bottom: 8px; }
.timeline-bar { height: 48px; border-radius: 8px; display: flex; overflow: hidden; background: var(--bg-elevated); }
.timeline-segment { height: 100%; transition: opacity 0.2s; }
.timeline-segment:hover { opacity: 0.8; }
.timeline-legend { display: flex; flex-wrap: wrap; gap: 16px; margin-top: 16px; }
.legend-item { display: flex; align-items: center; gap: 6px; font-size: 12px; color: var(--text-secondary); }
.legend-dot { width: 8px; height: 8px; border-radius: 50%; flex-shrink: 0; }
.app-bar-container { display: flex; flex-direction: column; gap: 12px; margin: 32px 0; }
.app-bar-item { display: flex; align-items: center; gap: 12px; }
.app-bar-name {
  width: 100px;
  flex-shrink: 0;
  text-align: right;
  font-size: 13px;
  color: var(--text-secondary);
  white-space: nowrap;
  overflow: hidden;
  text-overflow: ellipsis;
}
.app-bar-track { flex: 1; height: 32px; border-radius: 6px; overflow: hidden; background: var(--bg-elevated); }
.app-bar-fill {
  height: 100%;
  border-radius: 6px;
  display: flex;
  align-items: center;
  padding-left: 10px;
  font-size: 12px;
  font-weight: 500;
  white-space: nowrap;
  color: rgba(0, 0, 0, 0.7);
  animation: barGrow 1.2s cubic-bezier(0.16, 1, 0.3, 1);
}
.stat-grid { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin: 32px 0; }
.stat-card {
  position: relative;
  overflow: hidden;
  padding: 20px;
  border-radius: 12px;
  background: var(--bg-card);
  border: 1px solid var(--border);
}
.stat-card::before {
  content: '';
  position: absolute;
  top: 0;
  left: 0;
  right: 0;
  height: 1px;
  background: linear-gradient(90deg, rgba(255,255,255,0), rgba(255,255,255,0.06), rgba(255,255,255,0));
}
.stat-value { font-size: 32px; font-weight: 700; line-height: 1.2; color: var(--text-primary); }
.stat-label { font-size: 13px; color: var(--text-muted); margin-top: 4px; }
.task-type-grid { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; margin: 32px 0; }
.task-type-card { padding: 16px 20px; border-radius: 12px; background: var(--bg-card); border: 1px solid var(--border); }
.type-name { font-size: 13px; color: var(--text-secondary); margin-bottom: 4px; }
.type-value { font-size: 28px; font-weight: 700; line-height: 1.2; }
.type-detail { font-size: 12px; color: var(--text-muted); margin-top: 4px; }
.task-episodes { margin: 32px 0; }
.task-episode-row { display: flex; align-items: center; gap: 12px; padding: 10px 0; border-bottom: 1px solid rgba(39, 39, 42, 0.5); }
.task-episode-idx { width: 20px; flex-shrink: 0; font-size: 12px; color: var(--text-muted); }
.task-episode-color { width: 4px; height: 28px; flex-shrink: 0; border-radius: 2px; }
.task-episode-info { flex: 1; min-width: 0; }
.task-episode-name { font-size: 14px; font-weight: 500; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.task-episode-meta { font-size: 12px; color: var(--text-muted); }
.task-episode-dur { min-width: 48px; text-align: right; font-size: 13px; color: var(--text-secondary); }
.task-episode-bar-track { width: 80px; height: 4px; flex-shrink: 0; border-radius: 2px; overflow: hidden; background: var(--bg-elevated); }
.task-episode-bar-fill { height: 100%; border-radius: 2px; animation: barGrow 1s cubic-bezier(0.16, 1, 0.3, 1); }
.comparison { display: flex; align-items: center; justify-content: center; gap: 32px; margin: 40px 0; }
.comparison-side { flex: 1; text-align: center; }
.comparison-number { font-size: 48px; font-weight: 700; line-height: 1.2; }
.comparison-label { font-size: 13px; color: var(--text-muted); margin-top: 8px; }
.comparison-vs { font-size: 14px; letter-spacing: 0.1em; color: var(--text-muted); }
.insight-box {
  margin: 32px 0;
  padding: 20px 24px;
  border-left: 3px solid var(--accent-warm);
  border-radius: 0 12px 12px 0;
  background: var(--bg-card);
  font-size: 15px;
  line-height: 1.8;
  color: var(--text-secondary);
}
.insight-box strong { color: var(--text-primary); font-weight: 500; }
.insight-box .source { font-size: 12px; color: var(--text-muted); margin-top: 12px; }
.switch-log { position: relative; margin: 32px 0; padding-left: 32px; }
.switch-log::before { content: ''; position: absolute; left: 7px; top: 8px; bottom: 8px; width: 1px; background: var(--border); }
.switch-event { position: relative; padding: 10px 0; }
.switch-dot { position: absolute; left: -32px; top: 16px; width: 15px; height: 15px; border-radius: 50%; box-shadow: 0 0 0 2px var(--bg); }
.switch-time { font-size: 12px; color: var(--text-muted); }
.switch-desc { font-size: 14px; color: var(--text-secondary); }
.switch-desc .from { color: var(--text-muted); }
.switch-desc .arrow { color: var(--text-muted); margin: 0 6px; }
.switch-desc .to { color: var(--text-primary); font-weight: 500; }
.progress-bar {
  position: fixed;
  top: 0;
  left: 0;
  width: 0;
  height: 2px;
  z-index: 10000;
  background: var(--accent-warm);
  box-shadow: 0 0 8px rgba(251, 191, 36, 0.6);
  transition: width 0.1s linear;
}
.closing { text-align: center; }
.closing-message { max-width: 500px; margin: 0 auto 40px; font-size: 24px; font-weight: 300; line-height: 1.8; color: var(--text-secondary); }
.closing-message strong { color: var(--text-primary); font-weight: 500; }
.brand-footer {
  margin-top: 64px;
  padding-top: 32px;
  border-top: 1px solid var(--border);
  display: flex;
  align-items: center;
  justify-content: center;
  gap: 8px;
  font-size: 13px;
  color: var(--text-muted);
}
.brand-dot { width: 4px; height: 4px; border-radius: 50%; background: var(--accent-warm); }
@media (max-width: 640px) {
  section { padding: 60px 20px; }
  .stat-grid { grid-template-columns: 1fr; }
  .comparison { flex-direction: column; gap: 16px; }
}
)CSS";

const char* const exportBlock =
    "section { min-height: auto !important; padding: 40px 24px !important; scroll-snap-align: none !important; }\n"
    "html { scroll-snap-type: none !important; }\n"
    ".hero { min-height: auto !important; padding: 60px 24px !important; }\n"
    ".scroll-hint { display: none !important; }\n"
    ".progress-bar { display: none !important; }\n"
    "body { overflow: visible !important; }\n";

const char* const script = R"JS(<script>
(function () {
  var bar = document.getElementById('progressBar');
  if (bar) {
    window.addEventListener('scroll', function () {
      var height = document.documentElement.scrollHeight - window.innerHeight;
      bar.style.width = (height > 0 ? window.scrollY / height * 100 : 0) + '%';
    });
  }
  var sections = document.querySelectorAll('section');
  var observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (!entry.isIntersecting) return;
      entry.target.querySelectorAll('.animate-in').forEach(function (el) {
        el.style.animationPlayState = 'running';
      });
    });
  }, { threshold: 0.15 });
  sections.forEach(function (section) {
    section.querySelectorAll('.animate-in').forEach(function (el) {
      el.style.animationPlayState = 'paused';
    });
  });
  document.querySelectorAll('.hero .animate-in').forEach(function (el) {
    el.style.animationPlayState = 'running';
  });
  sections.forEach(function (section) { observer.observe(section); });
})();
</script>)JS";

QString logo(int size)
{
    const QString s = n(size);
    return QStringLiteral("<svg width=\"") + s + QStringLiteral("\" height=\"") + s +
           QStringLiteral("\" viewBox=\"0 0 24 24\" fill=\"none\"><circle cx=\"12\" cy=\"12\" r=\"10\" "
                          "stroke=\"#fbbf24\" stroke-width=\"1.5\" opacity=\"0.6\"/><circle cx=\"12\" cy=\"12\" "
                          "r=\"4\" fill=\"#fbbf24\"/></svg>");
}

QString focusBand(qint64 score)
{
    if (score < 30)
        return t("需要改善");
    if (score < 50)
        return t("及格");
    if (score < 70)
        return t("良好");
    if (score < 85)
        return t("优秀");
    return t("卓越");
}

QString switchRateSentence(const G::Figures& f)
{
    if (f.switchCount >= 16)
        return L10n::format(QStringLiteral("平均每 <strong>%@ 秒</strong>，你的前台应用就变了一次。你的大脑几乎没有喘息的机会。"),
                            f.avgInterval);
    if (f.switchCount >= 6)
        return L10n::format(QStringLiteral("平均每 <strong>%@ 秒</strong>，你就切换一次应用。虽然不算极端，但碎片化正在侵蚀你的专注。"),
                            f.avgInterval);
    return t("切换频率尚可，但每次切换仍需要认知成本。尝试将相似任务集中处理。");
}

QString appNarrative(const G::Figures& f)
{
    QString topName;
    QString topPct = QStringLiteral("0");
    if (!f.appDist.isEmpty()) {
        topName = f.appDist.first().name;
        topPct = cformat::fixed(f.appDist.first().percentage, 1);
    }
    const auto comm = std::find_if(f.appDist.cbegin(), f.appDist.cend(), [](const G::AppDist& app) {
        return WorkCategoryClassifier::classify(app.name) == WorkCategory::communication;
    });
    if (comm == f.appDist.cend())
        return L10n::format(QStringLiteral("你在 <strong>%@</strong> 上花了最多时间（%@%%）。"), G::escapeHTML(topName), topPct);
    return L10n::format(QStringLiteral("表面上看，你在 <strong>%@</strong> 上花了最多时间（%@%%）。"), G::escapeHTML(topName),
                        topPct) +
           u("\n") +
           L10n::format(QStringLiteral("但 <strong>%@%%</strong> 的时间流向了 %@ —— "), cformat::fixed(comm->percentage, 1),
                        G::escapeHTML(comm->name)) +
           u("\n") + t("而且不是连续的，而是以碎片形式<strong>穿插在工作间隙</strong>。");
}

QString deepWorkNarrative(const G::Figures& f)
{
    if (f.deepWorkMin != 0)
        return L10n::format(QStringLiteral("你今天达成了 <strong>%@ 分钟</strong>的深度工作。"), n(f.deepWorkMin)) + u("\n") +
               t("深度工作是高价值产出的核心引擎。");
    return t("根据 Idris Vale 的定义，<strong>深度工作</strong>需要至少 25 分钟的不间断专注。<br><br>") + u("\n") +
           L10n::format(QStringLiteral("%@，你没有触及这个门槛。<strong>一次都没有。</strong>"), f.noDeepWorkLead);
}

QString segmentsHTML(const G::Figures& f)
{
    QStringList items;
    for (const G::TimelineSeg& segment : f.segments) {
        items.append(u("<div class=\"timeline-segment app-") + G::cssClassName(segment.appName) +
                     u("\" style=\"width:") + cformat::fixed(segment.widthPct, 1) + u("%;\" title=\"") +
                     G::escapeHTML(segment.appName) + u(" ") + n(segment.durationSec) + u("s\"></div>"));
    }
    return items.join(QLatin1Char('\n'));
}

QString legendHTML(const G::Figures& f)
{
    // The colour map's entries by their application's place in the distribution (absent: first).
    QList<std::pair<QString, QString>> entries = f.colorMap.entries;
    const auto position = [&](const QString& app) {
        for (qsizetype i = 0; i < f.appDist.size(); ++i) {
            if (f.appDist[i].name == app)
                return i;
        }
        return qsizetype(0);
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
    QStringList items;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, entries.size()); ++i) {
        items.append(u("<div class=\"legend-item\"><div class=\"legend-dot ") + G::cssClassName(entries[i].first) +
                     u("\"></div> ") + G::escapeHTML(entries[i].first) + u("</div>"));
    }
    return items.join(QLatin1Char('\n'));
}

QString appBarsHTML(const G::Figures& f)
{
    QStringList items;
    for (qsizetype i = 0; i < std::min<qsizetype>(6, f.appDist.size()); ++i) {
        const G::AppDist& app = f.appDist[i];
        const QString pct = cformat::fixed(app.percentage, 1);
        items.append(u("<div class=\"app-bar-item\"><span class=\"app-bar-name\">") + G::escapeHTML(app.name) +
                     u("</span><div class=\"app-bar-track\"><div class=\"app-bar-fill\" style=\"background:") +
                     app.color + u("; width:") + pct + u("%;\">") + pct + u("%</div></div></div>"));
    }
    return items.join(QLatin1Char('\n'));
}

QString taskTypesHTML(const G::Figures& f)
{
    QStringList items;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, f.taskTypes.size()); ++i) {
        const G::TaskType& type = f.taskTypes[i];
        items.append(u("<div class=\"task-type-card\" style=\"border-left: 3px solid ") + type.color +
                     u(";\"><div class=\"type-name\">") + G::escapeHTML(type.name) +
                     u("</div><div class=\"type-value\" style=\"color:") + type.color + u(";\">") +
                     cformat::fixed(type.percentage, 1) + u("%</div><div class=\"type-detail\">") +
                     G::escapeHTML(type.durationFormatted) + u(" · ") + G::escapeHTML(type.primaryApp) +
                     u("</div></div>"));
    }
    return items.join(QLatin1Char('\n'));
}

QString episodesHTML(const G::Figures& f)
{
    qint64 sum = 0;
    for (const G::Episode& episode : f.episodes)
        sum += episode.durationSeconds;
    const double total = double(std::max<qint64>(sum, 1));
    QStringList rows;
    for (qsizetype p = 0; p < std::min<qsizetype>(12, f.episodes.size()); ++p) {
        const G::Episode& e = f.episodes[p];
        const bool longest = p == f.longestEpisodeIdx;
        const QString colored = u(" style=\"color:") + e.color + u(";\"");
        QString row = u("<div class=\"task-episode-row\"");
        if (longest)
            row += u(" style=\"background: rgba(129,140,248,0.04); border-radius:8px; padding:10px 12px; margin: 4px -12px;\"");
        row += u("><span class=\"task-episode-idx mono\"") + (longest ? colored : QString()) + u(">") + n(e.index) +
               u("</span><div class=\"task-episode-color\" style=\"background:") + e.color +
               u(";\"></div><div class=\"task-episode-info\"><div class=\"task-episode-name\"") +
               (longest ? colored : QString()) + u(">") + G::escapeHTML(e.name) + (longest ? t(" — 最长专注") : QString()) +
               u("</div><div class=\"task-episode-meta\"><span>") + G::escapeHTML(e.meta) +
               u("</span></div></div><span class=\"task-episode-dur mono\"") + (longest ? colored : QString()) + u(">") +
               e.durationFormatted +
               u("</span><div class=\"task-episode-bar-track\"><div class=\"task-episode-bar-fill\" style=\"width:") +
               cformat::fixed(double(e.durationSeconds) / total * 100, 0) + u("%; background:") + e.color +
               u(";\"></div></div></div>");
        rows.append(row);
    }
    return rows.join(QLatin1Char('\n'));
}

QString switchLogHTML(const G::Figures& f)
{
    QStringList items;
    for (const G::SwitchEvt& event : f.switchEvents) {
        items.append(u("<div class=\"switch-event\"><div class=\"switch-dot\" style=\"background: ") + event.color +
                     u(";\"></div><div class=\"switch-event-content\"><div class=\"switch-time mono\">") + event.time +
                     u("</div><div class=\"switch-desc\"><span class=\"from\">") + G::escapeHTML(event.fromApp) +
                     u("</span><span class=\"arrow\">&rarr;</span><span class=\"to\">") + G::escapeHTML(event.toApp) +
                     u("</span> <span class=\"from\">") + L10n::format(QStringLiteral("%@秒后"), n(event.stayDuration)) + u("</span></div></div></div>"));
    }
    if (f.remainingSwitches > 0) {
        items.append(u("<div class=\"switch-event\" style=\"opacity: 0.4;\"><div class=\"switch-dot\" style=\"background: "
                       "var(--text-muted);\"></div><div class=\"switch-event-content\"><div class=\"switch-desc\" "
                       "style=\"color: var(--text-muted);\">") +
                     L10n::format(QStringLiteral("... 还有 %@ 次切换"), f.remainingSwitches) + u("</div></div></div>"));
    }
    return items.join(QLatin1Char('\n'));
}

QString perApplicationRules(const G::Figures& f)
{
    QString rules;
    for (const auto& [app, color] : f.colorMap.entries) {
        const QString token = G::cssClassName(app);
        rules += u(".timeline-segment.app-") + token + u(" { background: ") + color + u("; }\n");
        rules += u(".legend-dot.") + token + u(" { background: ") + color + u("; }\n");
    }
    return rules;
}

} // namespace

QString NarrativeReportGenerator::buildHTML(const Figures& f, const VeskPalette& palette)
{
    qint64 episodeSum = 0;
    for (const Episode& episode : f.episodes)
        episodeSum += episode.durationSeconds;
    const qint64 episodeAverage = f.episodes.isEmpty() ? 0 : std::max<qint64>(episodeSum, 1) / f.episodes.size();
    const qint64 pomodoroPercent = f.longestFocusSec * 100 / 1500;
    const QString verdict = f.longestFocusSec * 100 < 75000 ? t("这不是自律的问题。这是<em>工作环境的问题</em>。")
                                                              : t("继续保持这个节奏。");

    QString html;
    html.reserve(32 * 1024);
    html += u("<!DOCTYPE html>\n<html lang=\"") + P(QStringLiteral("zh-CN"), QStringLiteral("en")) +
            u("\">\n<head>\n<meta charset=\"UTF-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
              "<title>Vesk — Your Day, Witnessed</title>\n<style>\n");
    html += u(":root {\n  ") + palette.narrativeReportCSSRootInner + u("\n}");
    html += u(fixedStyleSheet);
    html += u("\n") + perApplicationRules(f);
    html += u("\n");
    if (f.exportMode)
        html += u(exportBlock);
    html += u("</style>\n</head>\n<body>\n<div class=\"progress-bar\" id=\"progressBar\"></div>\n\n");

    html += u("<!-- HERO -->\n<section class=\"hero\">\n<div class=\"section-inner\">\n");
    html += u("<div class=\"hero-logo animate-in delay-1\">") + logo(24) + u("</div>\n");
    html += u("<div class=\"hero-date animate-in delay-1\">") + f.dateStr + u(" / ") + f.weekday + u("</div>\n");
    html += u("<h1 class=\"hero-title animate-in delay-2\">") + f.heroTitle + u("</h1>\n");
    html += u("<p class=\"hero-subtitle animate-in delay-3\">") +
            L10n::format(QStringLiteral("Vesk 记录了你的 %@ 段工作片段。<br>"), f.sessionCount) + u("\n") +
            t("以下是数据想告诉你的事。") + u("</p>\n");
    html += u("</div>\n<div class=\"scroll-hint\"><span>") + t("向下滚动")
            + u("</span><div class=\"scroll-line\"></div></div>\n</section>\n\n");

    html += u("<!-- CONTEXT SWITCHES -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">CONTEXT SWITCHES</div>\n");
    html += u("<div class=\"big-number amber animate-in delay-2\">") + n(f.switchCount) + u("</div>\n");
    html += u("<p class=\"narrative animate-in delay-3\">") + f.scopeLead + u("<br>\n") +
            L10n::format(QStringLiteral("你的注意力在 %@ 个应用间<br>"), f.uniqueApps) + u("\n") +
            L10n::format(QStringLiteral("来回切换了 <em>%@ 次</em>。"), f.switchCount) + u("</p>\n");
    html += u("<p class=\"narrative animate-in delay-4\" style=\"font-size: 16px;\">") + switchRateSentence(f) +
            u("</p>\n</div>\n</section>\n\n");

    html += u("<!-- TIMELINE -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">") + f.startStr + u(" — ") + f.endStr +
            u(" SESSION TIMELINE</div>\n");
    html += u("<div class=\"timeline-container animate-in delay-2\">\n<div class=\"timeline-labels\"><span>") + f.startStr +
            u("</span><span>") + f.endStr + u("</span></div>\n<div class=\"timeline-bar\">\n") + segmentsHTML(f) +
            u("\n</div>\n<div class=\"timeline-legend\">\n") + legendHTML(f) + u("\n</div>\n</div>\n");
    html += u("<p class=\"narrative animate-in delay-3\">") +
            t("每一次颜色变化，都是一次上下文切换。你的注意力在应用间跳跃。那些看不见的短暂间隙 —— 切出去看一眼、再切回来 —— 正在悄悄消耗你的认知带宽。") +
            u("</p>\n</div>\n</section>\n\n");

    html += u("<!-- APP DISTRIBUTION -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">APP DISTRIBUTION</div>\n");
    html += u("<h2 class=\"animate-in delay-2\">") + t("你的时间去了哪里") + u("</h2>\n");
    html += u("<div class=\"app-bar-container animate-in delay-3\">\n") + appBarsHTML(f) + u("\n</div>\n");
    html += u("<p class=\"narrative animate-in delay-3\" style=\"font-size: 16px;\">") + appNarrative(f) +
            u("</p>\n</div>\n</section>\n\n");

    html += u("<!-- TASK TYPE ANALYSIS -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">TASK TYPE ANALYSIS</div>\n");
    html += u("<h2 class=\"animate-in delay-2\">") + t("你在做什么，而不只是用什么") + u("</h2>\n");
    html += u("<p class=\"animate-in delay-2\" style=\"font-size: 15px; color: var(--text-muted); margin-bottom: 24px;\">") +
            t("Vesk 通过屏幕分析，将每一帧归类为具体的操作类型。") + u("</p>\n");
    html += u("<div class=\"task-type-grid animate-in delay-3\">\n") + taskTypesHTML(f) + u("\n</div>\n</div>\n</section>\n\n");

    html += u("<!-- TASK EPISODES -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">TASK EPISODES</div>\n");
    html += u("<h2 class=\"animate-in delay-2\">") +
            L10n::format(QStringLiteral("%@ 个任务片段，%@"), qint64(f.episodes.size()), f.totalMinFormatted) + u("</h2>\n");
    html += u("<p class=\"animate-in delay-2\" style=\"font-size: 15px; color: var(--text-muted); margin-bottom: 24px;\">") +
            t("每一段色块代表一个被识别的连续任务。色块越窄，任务被打断得越快。") + u("</p>\n");
    html += u("<div class=\"task-episodes animate-in delay-3\">\n") + episodesHTML(f) + u("\n</div>\n");
    html += u("<div class=\"stat-grid animate-in delay-4\">\n<div class=\"stat-card\"><div class=\"stat-value\" "
              "style=\"color: var(--accent-warm);\">") +
            n(f.episodes.size()) +
            u("</div><div class=\"stat-label\">") + t("识别任务片段") +
            u("</div></div>\n<div class=\"stat-card\"><div "
              "class=\"stat-value\" style=\"color: var(--accent-cool);\">~") +
            formatMinSec(episodeAverage) + u("</div><div class=\"stat-label\">") + t("平均片段时长") +
            u("</div></div>\n</div>\n");
    html += u("</div>\n</section>\n\n");

    html += u("<!-- LONGEST FOCUS -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">LONGEST CONTINUOUS FOCUS</div>\n");
    html += u("<div class=\"big-number violet animate-in delay-2\" style=\"font-size: clamp(60px, 16vw, 120px);\">") +
            f.longestFocusStr + u("</div>\n");
    html += u("<div class=\"big-label animate-in delay-2\">") + t("分钟 : 秒") + u("</div>\n");
    html += u("<p class=\"narrative animate-in delay-3\">") +
            L10n::format(QStringLiteral("%@持续了 <strong>%@</strong>。"), f.longestFocusLead, f.longestFocusStr) +
            u("</p>\n");
    html += u("<div class=\"comparison animate-in delay-4\">\n<div class=\"comparison-side\"><div "
              "class=\"comparison-number\" style=\"color: var(--accent-cool);\">") +
            f.longestFocusStr +
            u("</div><div class=\"comparison-label\">") + t("你今天的最长专注") +
            u("</div></div>\n<div class=\"comparison-vs\">vs</div>\n"
              "<div class=\"comparison-side\"><div class=\"comparison-number\" style=\"color: "
              "var(--text-muted);\">25:00</div><div class=\"comparison-label\">") +
            t("一个番茄钟") + u("</div></div>\n</div>\n");
    html += u("<p class=\"narrative animate-in delay-5\">") +
            L10n::format(QStringLiteral("你完成了一个番茄钟的 <strong>%@%%</strong>。"), n(pomodoroPercent)) + verdict +
            u("</p>\n</div>\n</section>\n\n");

    html += u("<!-- DEEP WORK -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">DEEP WORK TIME</div>\n");
    html += u("<div class=\"big-number ") + (f.deepWorkMin > 0 ? u("teal") : u("red")) + u(" animate-in delay-2\">") +
            n(f.deepWorkMin) + u("</div>\n");
    html += u("<div class=\"big-label animate-in delay-2\">") + t("分钟的深度工作（连续 >25 分钟）") + u("</div>\n");
    html += u("<p class=\"narrative animate-in delay-3\">") + deepWorkNarrative(f) + u("</p>\n");
    html += u("<div class=\"insight-box animate-in delay-4\">") +
            L10n::format(QStringLiteral("每次上下文切换后，大脑需要平均 <strong>23 分钟</strong> 才能恢复到之前的专注深度。你今天切换了 %@ 次。"),
                         f.switchCount) +
            u("<div class=\"source\">— Elin Rask, UC Irvine, Attention Span (2023)</div></div>\n</div>\n</section>\n\n");

    html += u("<!-- SWITCH PATTERN -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">SWITCH PATTERN</div>\n");
    html += u("<h2 class=\"animate-in delay-2\">") + t("注意力流失的微观解剖") + u("</h2>\n");
    html += u("<div class=\"switch-log animate-in delay-3\">\n") + switchLogHTML(f) + u("\n</div>\n</div>\n</section>\n\n");

    html += u("<!-- PEAK HOURS -->\n<section>\n<div class=\"section-inner\">\n");
    html += u("<div class=\"big-label mono animate-in delay-1\">PEAK HOUR</div>\n");
    html += u("<h2 class=\"animate-in delay-2\" style=\"font-size: clamp(36px, 8vw, 64px); font-weight: 900;\">") +
            cformat::zeroPadded(f.peakHour, 2) + u(":00–") + cformat::zeroPadded((f.peakHour + 1) % 24, 2) +
            u(":00</h2>\n");
    html += u("<div class=\"big-label animate-in delay-3\">") +
            L10n::format(QStringLiteral("占总录制时长的 %@%%"), n(f.peakPct)) + u("</div>\n");
    html += u("<div class=\"stat-grid animate-in delay-4\">\n");
    html += u("<div class=\"stat-card\"><div class=\"stat-value\">") + n(f.sessionCount) +
            u("</div><div class=\"stat-label\">") + t("次录制") + u("</div></div>\n");
    html += u("<div class=\"stat-card\"><div class=\"stat-value mono\">") + n(f.uniqueApps) +
            u("</div><div class=\"stat-label\">") + t("个应用") + u("</div></div>\n");
    html += u("<div class=\"stat-card\"><div class=\"stat-value\">") + n(f.totalTasks) +
            u("</div><div class=\"stat-label\">") + t("个识别任务") + u("</div></div>\n");
    html += u("<div class=\"stat-card\"><div class=\"stat-value\" style=\"color: ") +
            (f.focusScore > 49 ? u("var(--accent-teal)") : u("var(--accent-danger)")) + u(";\">") + n(f.focusScore) +
            u("</div><div class=\"stat-label\">") + L10n::format(QStringLiteral("专注力评分 · %@"), focusBand(f.focusScore)) +
            u("</div></div>\n");
    html += u("</div>\n</div>\n</section>\n\n");

    html += u("<!-- CLOSING -->\n<section>\n<div class=\"section-inner closing\">\n");
    html += u("<p class=\"closing-message animate-in delay-1\">") + t("这不是批判。<br>这是<strong>第一次看见</strong>。") +
            u("</p>\n");
    html += u("<p class=\"narrative animate-in delay-2\" style=\"font-size: 16px; text-align: center;\">") +
            t("大多数人以为自己在工作，<br>") + u("\n") + t("实际上在<strong>反复启动</strong>工作。<br><br>") + u("\n") +
            t("Vesk 只是帮你把这个事实，<br>") + u("\n") + t("从模糊的感觉变成了清晰的数字。") + u("</p>\n");
    html += u("<div class=\"insight-box animate-in delay-3\" style=\"border-left-color: var(--accent-cool); text-align: "
              "left;\"><strong>") +
            t("明天试试这个：") + u("</strong><br><br>\n") + t("选一个 90 分钟时段，关闭通知。<br>") + u("\n") +
            t("只留下你正在做的那一件事。<br>") + u("\n") + t("然后让 Vesk 记录这段时间。<br><br>") + u("\n") +
            t("看看你能走多远。") + u("</div>\n");
    html += u("<div class=\"brand-footer animate-in delay-4\">") + logo(16) +
            u("<span>Vesk</span><span class=\"brand-dot\"></span><span>Your work, witnessed.</span></div>\n");
    html += u("</div>\n</section>\n\n");

    html += u(script);
    html += u("\n</body>\n</html>\n");
    return html;
}

} // namespace vesk
