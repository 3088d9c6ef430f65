#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vesk::fuzz {

// The input as bytes, without a copy.
inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The application object that Qt's file, timer and network classes expect; made once.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "vesk-fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Stops the run with a finding: libFuzzer keeps the input that got here.
inline void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// `name` in a folder of its own, emptied first (files a reader kept aside included), holding the
// input as its whole content.
inline QString freshFile(const QString& name, const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QDir dir(folder.path());
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(entry));
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

// The document in `bytes` when they hold JSON, else a null document.
inline QJsonDocument jsonOf(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

} // namespace vesk::fuzz
