// A preferences suite as Preferences finds it on disk, read through JsonFile. Whatever the file
// holds, every typed read is safe, and what Preferences keeps survives its own write and a reread
// unchanged.
#include "core/base/json.h"
#include "core/base/preferences.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString path = dir.filePath(QStringLiteral("com.vesk.fuzz.json"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    JsonFile::read(path, QStringLiteral("Fuzz"));
    if (!QFile::exists(path))
        return 0;  // kept aside as corrupt

    Preferences first(path);
    for (const QString& key : first.keys()) {
        first.boolValue(key);
        first.doubleValue(key);
        first.integerValue(key);
        first.stringValue(key);
        first.dataValue(key);
        first.listValue(key);
        first.mapValue(key);
    }
    first.setString(QStringLiteral("$fuzz"), QStringLiteral("written"));  // rewrites the file
    const Preferences second(path);
    if (second.keys() != first.keys())
        std::abort();
    for (const QString& key : first.keys()) {
        if (second.value(key) != first.value(key))
            std::abort();
    }
    return 0;
}
