#include "ui/shell/account_center_model.h"

#include "core/base/background.h"
#include "ui/shell/sign_in_gate_model.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace vesk {

namespace {
const QString kLogTag = QStringLiteral("AccountCenter");
} // namespace

AccountCenterModel::AccountCenterModel(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
{
    account_ = read();
}

AccountCenterModel::Account AccountCenterModel::read() const
{
    return actions_.account ? actions_.account() : Account{};
}

QString AccountCenterModel::initial() const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, account_.displayName);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? account_.displayName.left(end).toUpper() : QString();
}

QString AccountCenterModel::pillText() const
{
    if (!emailServiceChecked_)
        return QStringLiteral("查询中…");
    if (!emailAvailable_)
        return QStringLiteral("暂不可用");
    return *emailAvailable_ ? QString() : QStringLiteral("暂未开放");
}

bool AccountCenterModel::googleAvailable() const
{
    return capabilities_ && capabilities_->googleLoginAvailable.value_or(false);
}

bool AccountCenterModel::phoneAvailable() const
{
    return capabilities_ && capabilities_->phoneLoginAvailable && capabilities_->browserLoginAvailable.value_or(false);
}

QVariantList AccountCenterModel::bindingRows() const
{
    const bool profile = account_.profileLoaded;
    const auto row = [&](const char* method, const char* icon, const QString& title, const QString& subtitle,
                         bool bound, bool available, const QString& actionTitle) {
        const bool disabled = account_.authenticating || !profile || bound || !available;
        return QVariantMap{{QStringLiteral("method"), QString::fromLatin1(method)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("isBound"), bound},
                           {QStringLiteral("isAvailable"), available},
                           {QStringLiteral("actionTitle"), actionTitle},
                           {QStringLiteral("disabled"), disabled}};
    };
    // A masked value that is present counts as bound, even when it is empty.
    const bool emailBound = profile && account_.emailMasked;
    const bool googleBound = profile && account_.googleBound.value_or(false);
    const bool phoneBound = profile && account_.phoneMasked;
    QVariantList rows;
    rows.append(row("email", "envelope.fill", QStringLiteral("邮箱登录"),
                    emailBound ? QStringLiteral("已绑定邮箱：") + *account_.emailMasked
                               : QStringLiteral("在官网验证并绑定常用邮箱"),
                    emailBound, account_.configured, QStringLiteral("在官网绑定邮箱")));
    rows.append(row("google", "globe", QStringLiteral("Google 账号"),
                    googleBound         ? QStringLiteral("已绑定 Google")
                    : googleAvailable() ? QStringLiteral("在官网使用 Google 账号授权绑定")
                                        : QStringLiteral("Google 绑定暂未开放"),
                    googleBound, googleAvailable(), QStringLiteral("绑定 Google")));
    rows.append(row("phone", "iphone", QStringLiteral("中国大陆手机号"),
                    phoneBound         ? QStringLiteral("已绑定手机号：") + *account_.phoneMasked
                    : phoneAvailable() ? QStringLiteral("支持 +86 手机号短信验证绑定")
                                       : QStringLiteral("手机号绑定暂未开放"),
                    phoneBound, phoneAvailable(), QStringLiteral("绑定 +86 手机号")));
    return rows;
}

void AccountCenterModel::open()
{
    if (open_)
        return;
    account_ = read();
    open_ = true;
    if (!signedOutAtOpen_)
        signedOutAtOpen_ = !account_.hasSession;
    emailAvailable_.reset();
    emailServiceChecked_ = false;
    emit openChanged();
    emit changed();
    startDetached(runLoad(++generation_, !account_.hasSession), kLogTag);
}

void AccountCenterModel::close()
{
    if (!open_)
        return;
    open_ = false;
    ++generation_;
    // The sheet is gone: an attempt still being opened from it is abandoned.
    refresh();
    if (account_.authenticating && actions_.cancelSignIn)
        actions_.cancelSignIn();
    signedOutAtOpen_.reset();
    emit openChanged();
    refresh();
}

QCoro::Task<void> AccountCenterModel::runLoad(quint64 generation, bool forPill)
{
    QPointer<AccountCenterModel> self(this);
    CapabilityAnswer answer;
    answer.accepted = false;
    if (actions_.capabilities)
        answer = co_await actions_.capabilities();
    if (!self || generation != generation_ || !answer.accepted)
        co_return;
    capabilities_ = answer.capabilities;
    if (forPill) {
        emailAvailable_ = answer.capabilities ? std::optional<bool>(SignInGateModel::offersSignIn(*answer.capabilities))
                                              : std::nullopt;
        emailServiceChecked_ = true;
    }
    emit changed();
    if (account_.hasSession && actions_.loadProfile) {
        co_await actions_.loadProfile();
        if (self)
            self->refresh();
    }
}

void AccountCenterModel::signIn()
{
    refresh();
    if (!canSignIn() || account_.hasSession || !actions_.startBrowserSignIn)
        return;
    actions_.startBrowserSignIn(false, std::nullopt);
    refresh();
}

void AccountCenterModel::cancelSignIn()
{
    refresh();
    if (!account_.authenticating || !actions_.cancelSignIn)
        return;
    actions_.cancelSignIn();
    refresh();
}

void AccountCenterModel::bind(const QString& method)
{
    refresh();
    if (!account_.hasSession || !actions_.startBrowserSignIn)
        return;
    for (const QVariant& entry : bindingRows()) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("method")).toString() != method)
            continue;
        if (row.value(QStringLiteral("disabled")).toBool())
            return;
        actions_.startBrowserSignIn(true, browserAuthenticationMethodFromRaw(method));
        refresh();
        return;
    }
}

void AccountCenterModel::retrySignIn()
{
    refresh();
    if (!account_.failure || !actions_.startBrowserSignIn)
        return;
    if (account_.hasSession)
        actions_.startBrowserSignIn(true, BrowserAuthenticationMethod::email);
    else
        actions_.startBrowserSignIn(false, std::nullopt);
    refresh();
}

void AccountCenterModel::reloadProfile()
{
    if (!actions_.loadProfile)
        return;
    startDetached(
        [](QPointer<AccountCenterModel> self, QCoro::Task<void> load) -> QCoro::Task<void> {
            co_await std::move(load);
            if (self)
                self->refresh();
        }(QPointer<AccountCenterModel>(this), actions_.loadProfile()),
        kLogTag);
}

void AccountCenterModel::refresh()
{
    Account next = read();
    if (next == account_)
        return;
    const bool sessionChanged = next.hasSession != account_.hasSession;
    account_ = std::move(next);
    emit changed();
    if (!open_ || !sessionChanged)
        return;
    if (account_.hasSession && signedOutAtOpen_.value_or(false)) {
        close();
        return;
    }
    // Another account state: its routes and profile are asked for again.
    startDetached(runLoad(++generation_, false), kLogTag);
}

} // namespace vesk
