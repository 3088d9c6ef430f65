#include "support/loopback_account_service.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <cstring>

namespace vesk::test {

namespace {

QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

void LoopbackAccountService::install()
{
    capabilities_ = {{QStringLiteral("phoneLoginAvailable"), false}, {QStringLiteral("browserLoginAvailable"), true}};
    profile_ = {{QStringLiteral("userID"), QStringLiteral("user-1")}, {QStringLiteral("appleBound"), false}};
    setSignedInAccount(QStringLiteral("user-1"), QStringLiteral("li@example.com"), QStringLiteral("李雷"));

    const auto route = [this](const char* method, const char* path, ScriptedHttpServer::Handler handler) {
        const QString p = QString::fromLatin1(path);
        server_.setRoute(method, p, [this, p, handler](const RecordedRequest& request) {
            return answer(p, handler(request));
        });
    };
    route("POST", "/v1/auth/refresh", [this](const RecordedRequest& request) {
        const QString token = bodyOf(request).value(QStringLiteral("refreshToken")).toString();
        if (!live.remove(token))
            return ScriptedReply::json(401, QByteArray(R"({"error":"invalid_refresh_token"})"));
        ++refreshes;
        QJsonObject pair;
        pair.insert(QStringLiteral("accessToken"), QStringLiteral("access-r%1").arg(refreshes));
        pair.insert(QStringLiteral("refreshToken"), issue(QStringLiteral("refresh-r%1").arg(refreshes)));
        pair.insert(QStringLiteral("expiresIn"), 3600);
        return ScriptedReply::json(200, pair);
    });
    for (const char* path : {"/v1/sync/devices", "/v1/sync/software_profiles",
                             "/v1/sync/software_capability_observations", "/v1/sync/people", "/v1/sync/projects",
                             "/v1/sync/person_project_relationships", "/v1/sync/task_episodes",
                             "/v1/sync/agent_executions"})
        route("POST", path, [](const RecordedRequest&) { return ScriptedReply::json(200, QByteArray("{}")); });
    route("GET", "/v1/account/profile", [this](const RecordedRequest&) { return ScriptedReply::json(200, profile_); });
    route("GET", "/v1/account/capabilities",
          [this](const RecordedRequest&) { return ScriptedReply::json(200, capabilities_); });
    for (const char* path : {"/v1/auth/browser/start", "/v1/auth/email/start"}) {
        const bool browser = std::strstr(path, "browser") != nullptr;
        route("POST", path, [this, browser](const RecordedRequest& request) {
            (browser ? browserState_ : emailState_) = bodyOf(request).value(QStringLiteral("state")).toString();
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("authorizeURL"),
                                                         QStringLiteral("https://%1/login?flow=%2").arg(kLoginHost, kOpaque)},
                                                        {QStringLiteral("expiresIn"), 600}});
        });
    }
    for (const char* path : {"/v1/auth/browser/exchange", "/v1/auth/email/exchange"})
        route("POST", path, [this](const RecordedRequest&) { return signedIn(); });
    route("GET", "/v1/auth/web/inspect", [this](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("status"), webStatus_},
                                                    {QStringLiteral("origin"), webOrigin_},
                                                    {QStringLiteral("expiresIn"), 300}});
    });
    route("POST", "/v1/auth/web/approve", [this](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("approved")},
                                                    {QStringLiteral("origin"), webOrigin_},
                                                    {QStringLiteral("expiresIn"), 300}});
    });
    route("POST", "/v1/auth/web/cancel", [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")}});
    });
}

ScriptedReply LoopbackAccountService::answer(const QString& path, ScriptedReply reply)
{
    if (const auto failure = failures_.find(path); failure != failures_.end()) {
        const auto [status, error] = *failure;
        failures_.erase(failure);
        reply = ScriptedReply::json(status, QJsonObject{{QStringLiteral("error"), error}});
    }
    if (const auto gate = gates_.value(path))
        reply.heldBy(gate);
    return reply;
}

ScriptedReply LoopbackAccountService::signedIn()
{
    ++signIns;
    QJsonObject session = account_;
    session.insert(QStringLiteral("accessToken"), QStringLiteral("access-s%1").arg(signIns));
    session.insert(QStringLiteral("refreshToken"), issue(QStringLiteral("refresh-s%1").arg(signIns)));
    session.insert(QStringLiteral("expiresIn"), 3600);
    return ScriptedReply::json(200, session);
}

void LoopbackAccountService::setBrowserLogin(bool available)
{
    capabilities_ = {{QStringLiteral("phoneLoginAvailable"), false}, {QStringLiteral("browserLoginAvailable"), available}};
}

void LoopbackAccountService::setCapabilities(const QJsonObject& answer)
{
    capabilities_ = answer;
}

void LoopbackAccountService::setProfile(const QJsonObject& answer)
{
    profile_ = answer;
    if (!profile_.contains(QStringLiteral("userID")))
        profile_.insert(QStringLiteral("userID"), account_.value(QStringLiteral("userID")));
    if (!profile_.contains(QStringLiteral("appleBound")))
        profile_.insert(QStringLiteral("appleBound"), false);
}

void LoopbackAccountService::setSignedInAccount(const QString& userID, const QString& email, const QString& displayName)
{
    account_ = {{QStringLiteral("userID"), userID},
                {QStringLiteral("email"), email},
                {QStringLiteral("displayName"), displayName},
                {QStringLiteral("authMethod"), QStringLiteral("email")}};
}

void LoopbackAccountService::setWebLogin(const QString& status, const QString& origin)
{
    webStatus_ = status;
    webOrigin_ = origin;
}

void LoopbackAccountService::failNext(const QString& path, int status, const QString& error)
{
    failures_.insert(path, {status, error});
}

std::shared_ptr<ReplyGate> LoopbackAccountService::hold(const QString& path)
{
    auto gate = std::make_shared<ReplyGate>();
    gates_.insert(path, gate);
    return gate;
}

QUrl LoopbackAccountService::returnLink(const QString& path) const
{
    const QString& state = path == QLatin1String("/email") ? emailState_ : browserState_;
    if (state.isEmpty())
        return {};
    QUrl url(QStringLiteral("vesk://auth") + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("ticket"), kOpaque);
    url.setQuery(query);
    return url;
}

} // namespace vesk::test
