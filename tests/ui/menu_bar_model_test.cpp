#include "core/config/vesk_language.h"
#include "ui/menubar/menu_bar_model.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The popover's progress block shows for as long as an analysis runs, with how far it got; what
// failed is said by the failure lines below it.
TEST(MenuBarAnalysisLineTest, TheProgressShowsWhileAnalysingWithItsCount)
{
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const struct {
        const char* name;
        bool analyzing;
        int index, total;
        bool shown;
        const char* zhTitle;
        const char* count;
        const char* enTitle;
    } cases[] = {
        {"reading", true, 4, 10, true, "分析中...", "4/10", "Analysing…"},
        {"not sent yet", true, 0, 10, true, "分析中...", "0/10", "Analysing…"},
        {"nothing queued yet", true, 0, 0, true, "分析中...", "0/0", "Analysing…"},
        {"idle", false, 10, 10, false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
            VeskLanguage::setCurrent(language);
            const bool english = language == VeskLanguage::en;
            const MenuBarModel::AnalysisLine line = MenuBarModel::analysisLine(c.analyzing, c.index, c.total);
            EXPECT_EQ(line.shown, c.shown);
            EXPECT_EQ(line.title, QString::fromUtf8(english ? c.enTitle : c.zhTitle));
            EXPECT_EQ(line.count, QString::fromUtf8(c.count));
        }
    }
}

} // namespace
} // namespace vesk
