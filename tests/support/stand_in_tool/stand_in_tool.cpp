// A stand-in for an external agent tool, for the desktop tests and for trying the hand-off by hand.
//
//   vesk_stand_in_tool --record FILE [--store FILE] [--http] [--answer TEXT] [--describe TEXT]
//                      [--clipboard FILE] [LINK...]
//
// It shows one window with a multi-line composer described "新的任务" or --describe (its AT-SPI tree
// is on), which Control+N empties and whose Return submits the text. Control+V pastes the desktop's
// clipboard, or the text of --clipboard for a caller whose own clipboard is not on this display. A link given on the command line (its own
// deep-link scheme, "?prompt=" or "?q=" decoded once or twice) puts its prompt into the composer.
// Every submission is answered with a handback block: with --store it is written, as a session of
// user and assistant messages, into a SQLite store of the shape Vesk reads back (a file named
// "agents.db" takes the chats-and-messages shape of the tools that keep one); with --http the
// tool also listens on a loopback port, where POST /api/chat answers with a streamed reply ending in
// the block and POST /api/chat/interrupt is acknowledged.
//
// Everything it receives goes to the record file, one line each: "started <args>", "link <url>",
// "new task", "submitted <text>", "http <path> <body>" (line breaks as "\n").

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

QString recordPath;
QString clipboardPath;

void record(const QString& line)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString escaped = line;
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    file.write(escaped.toUtf8() + '\n');
}

QString defaultAnswer(const QString& prompt)
{
    const QString firstLine = prompt.section(QLatin1Char('\n'), 0, 0);
    return QStringLiteral("已处理：%1\n\n〔Vesk 回填〕\n结果：替身工具已完成任务\n产物：/tmp/stand-in-result.md\n未完成：无\n〔/Vesk 回填〕")
        .arg(firstLine.left(60));
}

// A tool's store at `path`, its folder made; null when it cannot be opened. A reader (Vesk
// following the run) may hold the store for a moment: writes wait for it as a tool's would.
sqlite3* openStore(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// The session store: messages of a chat session with their turn, role and JSON payload.
bool writeSession(const QString& path, const QString& prompt, const QString& answer)
{
    sqlite3* db = openStore(path);
    if (!db)
        return false;
    const char* schema =
        "CREATE TABLE IF NOT EXISTS chat_session_messages (session_id TEXT, turn_id TEXT, sequence INTEGER, "
        "role TEXT, status TEXT, payload_json TEXT);"
        "CREATE TABLE IF NOT EXISTS chat_session_turn_states (session_id TEXT, turn_id TEXT, revision INTEGER, "
        "status TEXT);";
    bool ok = sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString turn = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const auto insert = [&](int sequence, const char* role, const char* status, const QJsonObject& payload) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO chat_session_messages VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &statement, nullptr)
            != SQLITE_OK)
            return false;
        const QByteArray s = session.toUtf8();
        const QByteArray t = turn.toUtf8();
        const QByteArray p = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        sqlite3_bind_text(statement, 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, sequence);
        sqlite3_bind_text(statement, 4, role, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 5, status, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 6, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return done;
    };
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && insert(1, "user", "completed", QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                          {QStringLiteral("turnId"), turn},
                                                          {QStringLiteral("text"), prompt}});
    ok = ok && insert(2, "assistant", "completed",
                      QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("turnId"), turn},
                                  {QStringLiteral("text"), answer},
                                  {QStringLiteral("completedAt"), now},
                                  {QStringLiteral("resultUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The other tools' store ("agents.db"): chats and their messages, each message's text as parts
// JSON and searchable text, the assistant's state in its metadata, times in seconds.
bool writeAgentsDatabase(const QString& path, const QString& prompt, const QString& answer)
{
    sqlite3* db = openStore(path);
    if (!db)
        return false;
    const char* schema =
        "CREATE TABLE IF NOT EXISTS chats (id TEXT PRIMARY KEY, name TEXT, updated_at INTEGER, deleted_at INTEGER);"
        "CREATE TABLE IF NOT EXISTS messages (chat_id TEXT, role TEXT, parts TEXT, searchable_text TEXT, "
        "metadata TEXT, created_at INTEGER, sequence INTEGER);";
    bool ok = sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    const QByteArray chat = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto insert = [&](int sequence, const char* role, const QString& text, const QJsonObject& metadata) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &statement, nullptr)
            != SQLITE_OK)
            return false;
        const QByteArray parts = QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                       {QStringLiteral("text"), text}}})
                                     .toJson(QJsonDocument::Compact);
        const QByteArray plain = text.toUtf8();
        const QByteArray meta = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
        sqlite3_bind_text(statement, 1, chat.constData(), int(chat.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, role, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, parts.constData(), int(parts.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 4, plain.constData(), int(plain.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 5, meta.constData(), int(meta.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 6, now);
        sqlite3_bind_int(statement, 7, sequence);
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return done;
    };
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO chats VALUES (?1, ?2, ?3, NULL)", -1, &statement, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray name = prompt.section(QLatin1Char('\n'), 0, 0).left(40).toUtf8();
        sqlite3_bind_text(statement, 1, chat.constData(), int(chat.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, now);
        ok = sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    ok = ok && insert(1, "user", prompt, {});
    ok = ok && insert(2, "assistant", answer, {{QStringLiteral("taskStatus"), QStringLiteral("completed")}});
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class Composer final : public QPlainTextEdit {
public:
    std::function<void(const QString&)> onSubmit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (plainReturn) {
            const QString text = toPlainText();
            if (!text.trimmed().isEmpty() && onSubmit)
                onSubmit(text);
            clear();
            return;
        }
        if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier && !clipboardPath.isEmpty()) {
            QFile file(clipboardPath);
            if (file.open(QIODevice::ReadOnly))
                insertPlainText(QString::fromUtf8(file.readAll()));
            return;
        }
        if (event->key() == Qt::Key_N && event->modifiers() == Qt::ControlModifier) {
            clear();
            record(QStringLiteral("new task"));
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

QString promptOfLink(const QUrl& link)
{
    const QUrlQuery query(link);
    for (const char* key : {"prompt", "q", "text", "content"}) {
        if (!query.hasQueryItem(QString::fromLatin1(key)))
            continue;
        QString value = query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
        // Some links carry their prompt encoded twice.
        if (value.contains(QLatin1Char('%')))
            value = QUrl::fromPercentEncoding(value.toUtf8());
        return value;
    }
    return {};
}

// A loopback endpoint speaking a streamed chat reply, one "data:" event a line.
class ChatEndpoint final : public QObject {
public:
    explicit ChatEndpoint(QString answer)
        : answer_(std::move(answer))
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> head = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = head.value(0).trimmed().split(' ');
        qsizetype length = 0;
        for (const QByteArray& line : head) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffers_.remove(socket);
        const QByteArray path = requestLine.value(1);
        record(QStringLiteral("http %1 %2").arg(QString::fromUtf8(path), QString::fromUtf8(body)));
        if (path == "/api/chat") {
            const QString prompt = QJsonDocument::fromJson(body).object().value(QStringLiteral("content")).toString();
            record(QStringLiteral("submitted ") + prompt);
            stream(socket, answer_.isEmpty() ? defaultAnswer(prompt) : answer_);
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }

    // The reply goes out in pieces, a line at a time, as a tool streaming its answer would.
    void stream(QTcpSocket* socket, const QString& answer)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        const auto event = [](const QString& type, const QJsonValue& data) {
            return "data: " + QJsonDocument(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}})
                                  .toJson(QJsonDocument::Compact)
                + "\n\n";
        };
        QList<QByteArray> events{event(QStringLiteral("status"), QStringLiteral("running"))};
        for (const QString& line : answer.split(QLatin1Char('\n')))
            events.append(event(QStringLiteral("text"), line + QLatin1Char('\n')));
        events.append(event(QStringLiteral("result"), QJsonObject{{QStringLiteral("is_error"), false}}));
        events.append(event(QStringLiteral("done"), QJsonValue()));
        QPointer<QTcpSocket> guarded(socket);
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [guarded, events, timer, index = qsizetype(0)]() mutable {
            if (!guarded || index == events.size()) {
                if (guarded)
                    guarded->disconnectFromHost();
                timer->deleteLater();
                timer->stop();
                return;
            }
            guarded->write(events.at(index++));
        });
        timer->start();
    }

    QTcpServer server_;
    QString answer_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace

int main(int argc, char** argv)
{
    // Started from a desktop entry inside a test run the platform may be set to draw offscreen; the
    // composer must be a real window with its accessibility tree for the hand-off to find it.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("record"), QStringLiteral("Where to write what was received"), QStringLiteral("file")},
                       {QStringLiteral("store"), QStringLiteral("The session store to answer in"), QStringLiteral("file")},
                       {QStringLiteral("http"), QStringLiteral("Listen on a loopback port")},
                       {QStringLiteral("answer"), QStringLiteral("The reply to every submission"), QStringLiteral("text")},
                       {QStringLiteral("describe"), QStringLiteral("The composer's description"), QStringLiteral("text")},
                       {QStringLiteral("clipboard"), QStringLiteral("A file standing for the clipboard"), QStringLiteral("file")},
                       {QStringLiteral("title"), QStringLiteral("The window title"), QStringLiteral("text")}});
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("Deep links to open"));
    parser.process(app);
    recordPath = parser.value(QStringLiteral("record"));
    if (recordPath.isEmpty())
        return 2;
    clipboardPath = parser.value(QStringLiteral("clipboard"));
    const QString store = parser.value(QStringLiteral("store"));
    const QString fixedAnswer = parser.value(QStringLiteral("answer"));
    record(QStringLiteral("started ") + app.arguments().mid(1).join(QLatin1Char(' ')));

    std::unique_ptr<ChatEndpoint> endpoint;
    if (parser.isSet(QStringLiteral("http"))) {
        endpoint = std::make_unique<ChatEndpoint>(fixedAnswer);
        if (!endpoint->listen())
            return 3;
        record(QStringLiteral("listening %1").arg(endpoint->port()));
    }

    QWidget window;
    window.setWindowTitle(parser.value(QStringLiteral("title")).isEmpty() ? QStringLiteral("Stand-in tool")
                                                                           : parser.value(QStringLiteral("title")));
    auto* layout = new QVBoxLayout(&window);
    auto* composer = new Composer;
    composer->setAccessibleName(QStringLiteral("Message"));
    composer->setAccessibleDescription(parser.isSet(QStringLiteral("describe")) ? parser.value(QStringLiteral("describe"))
                                                                              : QStringLiteral("新的任务"));
    // The answer is in the store before the submission is recorded, so that a reader who saw the
    // record finds the answer too.
    composer->onSubmit = [&](const QString& text) {
        const QString answer = fixedAnswer.isEmpty() ? defaultAnswer(text) : fixedAnswer;
        // The store's shape follows its name, as each tool keeps its own.
        const bool agents = QFileInfo(store).fileName() == QLatin1String("agents.db");
        if (!store.isEmpty() && !(agents ? writeAgentsDatabase(store, text, answer) : writeSession(store, text, answer)))
            record(QStringLiteral("store failed"));
        record(QStringLiteral("submitted ") + text);
    };
    layout->addWidget(composer);
    window.resize(640, 420);
    window.show();
    window.activateWindow();
    composer->setFocus();

    for (const QString& argument : parser.positionalArguments()) {
        const QUrl link(argument);
        if (!link.isValid() || link.scheme().isEmpty())
            continue;
        record(QStringLiteral("link ") + argument);
        const QString prompt = promptOfLink(link);
        if (!prompt.isEmpty())
            composer->setPlainText(prompt);
    }
    // The toolkit's own allocations at exit are not what the tests look at.
    const int status = app.exec();
    std::_Exit(status);
}
