#pragma once

#include "core/theme/vesk_palette.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the exported report shows, its texts already in the running language: the title block,
// then the overview, application distribution, task timeline and L3 cards, or the empty state.
struct ReportSnapshotContent {
    struct Metric {
        QString value;
        QString label;
        QColor color;
    };
    struct Slice {
        QString appName;
        QString percentText;
        double share = 0; // of the largest slice, 0 to 1
        QColor color;
    };
    struct TimelineRow {
        QString taskName;
        QString startText;
        QString detail;
        QColor color;
    };
    struct InsightList {
        QString heading;
        QString symbol;
        QStringList items;
    };

    QString title;
    QString subtitle;
    bool hasData = false;
    QString emptyTitle; // without data

    QString summary;
    QList<Metric> metrics;
    QString distributionTitle;
    bool distributionExpanded = true;
    QList<Slice> slices;
    QString timelineTitle;
    QList<TimelineRow> timeline;
    QString insightsTitle; // empty: no L3 card
    QList<InsightList> insights;
    QString confidenceLine;
};

// Draws the report on one page 700 points wide inside 24-point margins, at 2 pixels per point, on
// the window colour: 1496 pixels wide, as tall as the content needs. Any thread.
QImage renderReportSnapshot(const ReportSnapshotContent& content, const VeskPalette& palette);

// A one-page PDF holding `image` at 2 pixels per point, the page as large as the image in points.
// None when the image is empty or the document could not be made. Any thread.
std::optional<QByteArray> reportPdf(const QImage& image);
// The image as PNG; none when it could not be encoded. Any thread.
std::optional<QByteArray> reportPng(const QImage& image);

} // namespace vesk
