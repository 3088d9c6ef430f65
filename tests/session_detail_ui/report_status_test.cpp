#include "ui/session_detail/report_status.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReportStatusTest, WhatTheReportFrameShows)
{
    struct Case {
        const char* name;
        ReportStatusInputs in;
        ReportLayout expected;
    };
    // Inputs: analysed, analysing, analysing this one, batch, data.
    // Layout: re-analyse shown, enabled, progress, prompt, sections, empty state.
    const Case cases[] = {
        {"unanalysed, idle", {false, false, false, false, false}, {false, false, false, true, false, false}},
        {"unanalysed, this one analysing", {false, true, true, false, false}, {false, false, true, false, false, false}},
        {"unanalysed, this one analysing with data", {false, true, true, false, true}, {false, false, true, false, true, false}},
        {"unanalysed, another analysing", {false, true, false, false, false}, {false, false, false, false, false, false}},
        {"analysed with data, idle", {true, false, false, false, true}, {true, true, false, false, true, false}},
        {"analysed without data, idle", {true, false, false, false, false}, {true, true, false, false, false, true}},
        {"analysed, another analysing, no data", {true, true, false, false, false}, {true, false, false, false, false, false}},
        {"analysed, another analysing, data", {true, true, false, false, true}, {true, false, false, false, true, false}},
        {"analysed, batch running", {true, false, false, true, true}, {true, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        const ReportLayout got = reportLayout(c.in);
        EXPECT_EQ(got, c.expected) << c.name << ": reanalyze " << got.reanalyzeShown << got.reanalyzeEnabled
                                   << " progress " << got.progressCard << " prompt " << got.analyzePrompt
                                   << " sections " << got.sections << " empty " << got.emptyState;
    }
}

TEST(ReportStatusTest, RemainingTimeTexts)
{
    const QDateTime start(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
    struct Case {
        int done;
        int total;
        qint64 elapsedMs;
        const char* expected; // nullptr: none
    };
    const Case cases[] = {
        {0, 40, 30000, nullptr},      {40, 40, 30000, nullptr},   {10, 40, 30000, "1分30秒"},
        {20, 40, 120000, "2分钟"},    {1, 2, 59900, "59秒"},      {1, 2, 60000, "1分钟"},
        {10, 20, 3725000, "1小时2分"}, {1, 3, 3600000, "2小时0分"}, {3, 4, 135000, "45秒"},
        {1, 2, -5000, nullptr},
    };
    for (const Case& c : cases) {
        const auto got = estimatedTimeRemaining(start, c.done, c.total, start.addMSecs(c.elapsedMs));
        if (c.expected)
            EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.done << "/" << c.total;
        else
            EXPECT_EQ(got, std::nullopt) << c.done << "/" << c.total;
    }
    EXPECT_EQ(estimatedTimeRemaining(std::nullopt, 10, 40, start), std::nullopt);
}

} // namespace
} // namespace vesk
