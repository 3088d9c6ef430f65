#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// A screenshot from the shared thumbnail cache, fitted into the item with its aspect ratio kept
// (`fit`) or drawn at its own pixel size from the top left. Until the cache has it the item draws
// nothing and `ready` is false; it asks again each time a background load ends.
class ScreenshotImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(int maxPixelSize READ maxPixelSize WRITE setMaxPixelSize NOTIFY pathChanged)
    Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QSize pixelSize READ pixelSize NOTIFY readyChanged)
    // The file was read and gave no image; false while it still loads.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY readyChanged)

public:
    explicit ScreenshotImage(QQuickItem* parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString& path);
    int maxPixelSize() const { return maxPixelSize_; }
    void setMaxPixelSize(int size);
    bool fit() const { return fit_; }
    void setFit(bool fit);
    bool ready() const { return !image_.isNull(); }
    QSize pixelSize() const { return image_.size(); }
    bool unavailable() const { return unavailable_; }

    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void fitChanged();
    void readyChanged();

private:
    void ask();

    QString path_;
    int maxPixelSize_ = 320;
    bool fit_ = true;
    QImage image_;
    bool unavailable_ = false;
};

} // namespace vesk
