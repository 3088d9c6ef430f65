#include "core/config/vesk_language.h"
#include "ui/menubar/menu_bar_model.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The popover's progress block tells a run that reads frames from one that only counts them, and
// shows nothing when nothing waits.
TEST(MenuBarAnalysisLineTest, TheProgressSaysWhatTheModelRead)
{
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const struct {
        const char* name;
        bool analyzing;
        int index, total, succeeded, failed;
        bool shown, failing;
        const char* zhTitle;
        const char* zhCount;
        const char* enTitle;
        const char* enCount;
    } cases[] = {
        {"reading", true, 4, 10, 3, 1, true, false, "分析中...", "4/10", "Analysing…", "4/10"},
        {"every call failed", true, 10, 10, 0, 10, true, true, "分析没有成功", "10 帧失败", "Analysis is not succeeding",
         "10 frames failed"},
        {"one call failed", true, 1, 10, 0, 1, true, true, "分析没有成功", "1 帧失败", "Analysis is not succeeding",
         "1 frame failed"},
        {"not sent yet", true, 0, 10, 0, 0, true, false, "分析中...", "0/10", "Analysing…", "0/10"},
        {"nothing to analyse", true, 0, 0, 0, 0, false, false, "", "", "", ""},
        {"idle", false, 10, 10, 10, 0, false, false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
            VeskLanguage::setCurrent(language);
            const bool english = language == VeskLanguage::en;
            const MenuBarModel::AnalysisLine line =
                MenuBarModel::analysisLine(c.analyzing, c.index, c.total, c.succeeded, c.failed);
            EXPECT_EQ(line.shown, c.shown);
            EXPECT_EQ(line.failing, c.failing);
            EXPECT_EQ(line.title, QString::fromUtf8(english ? c.enTitle : c.zhTitle));
            EXPECT_EQ(line.count, QString::fromUtf8(english ? c.enCount : c.zhCount));
        }
    }
}

} // namespace
} // namespace vesk
