// The loopback account service on its own, for trying the application against it by hand:
// `vesk_account_peer <port> [<link file>]` answers on http://127.0.0.1:<port>/ and, after each
// website or e-mail sign-in start, writes the vesk:// link the website would send the browser
// back to (to the link file, else to standard output), for the desktop's link handler.

#include "support/loopback_account_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const quint16 port = arguments.size() > 1 ? arguments.at(1).toUShort(&ok) : 0;
    if (!ok || port == 0) {
        std::fprintf(stderr, "usage: vesk_account_peer <port> [<link file>]\n");
        return 2;
    }
    const QString linkFile = arguments.size() > 2 ? arguments.at(2) : QString();

    vesk::ScriptedHttpServer server;
    vesk::test::LoopbackAccountService service(server);
    service.install();
    service.setCapabilities(QJsonObject{{QStringLiteral("phoneLoginAvailable"), false},
                                        {QStringLiteral("browserLoginAvailable"), true},
                                        {QStringLiteral("googleLoginAvailable"), true}});
    service.setProfile(QJsonObject{{QStringLiteral("emailMasked"), QStringLiteral("l***@example.com")}});
    if (!server.listen(port)) {
        std::fprintf(stderr, "vesk_account_peer: port %u is taken\n", unsigned(port));
        return 1;
    }
    QTextStream out(stdout);
    out << "listening on " << server.baseUrl().toString() << "/" << Qt::endl;
    QObject::connect(&server, &vesk::ScriptedHttpServer::requestReceived, &app,
                     [&](const vesk::RecordedRequest& request) {
                         out << request.method << ' ' << request.path << Qt::endl;
                         const bool browser = request.path == QLatin1String("/v1/auth/browser/start");
                         if (!browser && request.path != QLatin1String("/v1/auth/email/start"))
                             return;
                         const QString link = service.returnLink(browser ? QStringLiteral("/browser")
                                                                         : QStringLiteral("/email"))
                                                  .toString(QUrl::FullyEncoded);
                         out << "return link: " << link << Qt::endl;
                         if (linkFile.isEmpty())
                             return;
                         QFile file(linkFile);
                         if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                             file.write(link.toUtf8() + '\n');
                     });
    return app.exec();
}
