#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <mutex>

namespace vesk {

// A text read from a stored document and kept as the JSON string it stood in (its UTF-8 bytes,
// escapes and all) until it is first read: of ten thousand runs' hand-off prompts a run of the app
// reads a few, and decoding every one of them was most of the store's load. A text given as a
// QString is held as it is. Copies share the one decoding; reading is safe from any thread.
class DeferredText {
public:
    DeferredText() = default;
    // Not explicit: a plain text is a text already read.
    DeferredText(QString text)
        : text_(std::move(text))
    {
    }
    // `json` is one JSON string value, quotes included, as a parser accepted it.
    static DeferredText fromJsonString(QByteArrayView json);

    const QString& text() const;

    bool operator==(const DeferredText& other) const { return text() == other.text(); }

private:
    struct Pending {
        QByteArray json;
        std::once_flag decoded;
        QString text;
    };

    QString text_;
    std::shared_ptr<Pending> pending_;
};

} // namespace vesk
