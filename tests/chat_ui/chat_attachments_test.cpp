// The composer's attachments over the application's chat engine, read from real files: text, code,
// CSV and an image picked and staged, a file that is not UTF-8 told in the notice, a missing file
// listed for a retry that then succeeds, the limits of one message, a drop without files, and a
// message of files alone; rendered in Chinese and in English, what the composer says of the files
// it could not take.
#include "chat_ui/chat_screen_fixture.h"
#include "support/double_click.h"
#include "ui/kit/double_click_guard.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class ChatAttachmentsTest : public test::ChatUiFixture {
protected:
    void SetUp() override
    {
        test::ChatUiFixture::SetUp();
        answer(QStringLiteral("收到"));
        chat->startFromPrompt(QStringLiteral("看看这些文件"));
        ASSERT_TRUE(settled());
    }
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(files.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    QUrl image(const QString& name)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = QDir(files.path()).filePath(name);
        EXPECT_TRUE(picture.save(path));
        return QUrl::fromLocalFile(path);
    }
    void import(const QList<QUrl>& urls)
    {
        QSignalSpy finished(chat.get(), &ChatPageModel::importFinished);
        bool shown = false;
        const QMetaObject::Connection watch =
            QObject::connect(chat.get(), &ChatPageModel::importChanged, [&] { shown = shown || chat->importProgress() >= 0.0; });
        ASSERT_TRUE(chat->importAttachmentURLs(urls));
        ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }));
        QObject::disconnect(watch);
        EXPECT_TRUE(shown) << "the progress showed while the files were read";
        EXPECT_LT(chat->importProgress(), 0.0) << "and is gone at the end";
    }
    QStringList stagedNames() const
    {
        QStringList names;
        for (const QVariant& row : chat->stagedAttachmentRows())
            names.append(row.toMap().value(QStringLiteral("fileName")).toString());
        return names;
    }

    test::TempDir files;
};

TEST_F(ChatAttachmentsTest, PickedFilesAreReadAndStagedAndAFileThatIsNotUtf8IsToldInTheNotice)
{
    QList<QUrl> picked{write(QStringLiteral("notes.md"), "# 计划\n- 周报\n"), write(QStringLiteral("broken.txt"), QByteArray("\xff\xfe\xfa", 3)),
                       write(QStringLiteral("main.cpp"), "int main() { return 0; }\n"), write(QStringLiteral("data.csv"), "a,b\n1,2\n"),
                       image(QStringLiteral("shot.png"))};
    // A picker that failed first: its notice stays above what the import adds.
    pickerResult = std::nullopt;
    chat->pickAttachments();
    EXPECT_EQ(chat->attachmentNotice(), QStringLiteral("未能读取所选文件，请重试"));
    pickerResult = picked;
    QSignalSpy finished(chat.get(), &ChatPageModel::importFinished);
    chat->pickAttachments();
    ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(stagedNames(), (QStringList{QStringLiteral("notes.md"), QStringLiteral("main.cpp"), QStringLiteral("data.csv"),
                                          QStringLiteral("shot.png")}));
    const QStringList notice = chat->attachmentNotice().split(QLatin1Char('\n'));
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.first(), QStringLiteral("未能读取所选文件，请重试")) << "new lines go below the earlier notice";
    EXPECT_TRUE(notice.last().contains(QStringLiteral("broken.txt")));
    EXPECT_TRUE(chat->failedImportRows().isEmpty()) << "a file that is not UTF-8 is not worth a retry";
    EXPECT_FALSE(chat->stagedAttachmentRows().last().toMap().value(QStringLiteral("thumbnail")).toString().isEmpty());

    // A second image is refused by the staging, which says so.
    import({image(QStringLiteral("second.png"))});
    EXPECT_EQ(chat->stagedAttachmentRows().size(), 4);
    EXPECT_TRUE(chat->attachmentNotice().contains(QStringLiteral("second.png")));

    // Files alone make a message; the composer clears and the files travel with it.
    chat->setInputText(QString());
    EXPECT_TRUE(chat->canSend());
    chat->send();
    ASSERT_TRUE(settled());
    const ConversationMessage sent = active().messages.at(2);
    EXPECT_TRUE(sent.text.isEmpty());
    ASSERT_TRUE(sent.attachments);
    EXPECT_EQ(sent.attachments->size(), 4);
    EXPECT_TRUE(chat->stagedAttachmentRows().isEmpty());
    EXPECT_TRUE(chat->attachmentNotice().isEmpty());
    EXPECT_TRUE(test::ChatUiFixture::promptText(server.requests().last()).contains(QStringLiteral("int main()")));
}

TEST_F(ChatAttachmentsTest, AFileThatCannotBeReadNowIsListedAndARetryStagesIt)
{
    const QString path = QDir(files.path()).filePath(QStringLiteral("later.txt"));
    const QUrl url = QUrl::fromLocalFile(path);
    import({url});
    ASSERT_EQ(chat->failedImportRows().size(), 1);
    import({url});
    ASSERT_EQ(chat->failedImportRows().size(), 1) << "a second failure of the same file replaces the first";
    EXPECT_TRUE(chat->stagedAttachmentRows().isEmpty());

    write(QStringLiteral("later.txt"), "现在有了\n");
    QSignalSpy finished(chat.get(), &ChatPageModel::importFinished);
    chat->retryImport(chat->failedImportRows().first().toMap().value(QStringLiteral("id")).toString());
    ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(chat->failedImportRows().isEmpty());
    EXPECT_EQ(stagedNames(), QStringList{QStringLiteral("later.txt")});

    chat->removeAttachment(chat->stagedAttachmentRows().first().toMap().value(QStringLiteral("id")).toString());
    EXPECT_TRUE(chat->stagedAttachmentRows().isEmpty());
    EXPECT_FALSE(chat->importAttachmentURLs({})) << "a drop without files is refused";
}

TEST_F(ChatAttachmentsTest, ElevenFilesStageTenAndTheNoticeNamesTheEleventh)
{
    QList<QUrl> urls;
    for (int i = 1; i <= 11; ++i)
        urls.append(write(QStringLiteral("f%1.txt").arg(i), "x"));
    import(urls);
    EXPECT_EQ(chat->stagedAttachmentRows().size(), 10);
    EXPECT_TRUE(chat->attachmentNotice().contains(QStringLiteral("f11.txt"))) << chat->attachmentNotice().toStdString();
    // Switching conversations leaves the files with their conversation and clears the notice.
    const QUuid first = *chat->activeSessionID();
    chat->startFromPrompt(QStringLiteral("另一件事"));
    EXPECT_TRUE(chat->attachmentNotice().isEmpty());
    EXPECT_TRUE(chat->stagedAttachmentRows().isEmpty());
    ASSERT_TRUE(settled());
    engine().sessionStore().select(first);
    EXPECT_EQ(chat->stagedAttachmentRows().size(), 10);
}

// The composer says what it could not take in the window's language: a file that cannot be read
// now in the list for a retry, a file that is not UTF-8 and a second image in the notice.
class ChatAttachmentScreensTest : public test::ChatScreensTest {
protected:
    // The files staged, by name.
    QString staged() const
    {
        QStringList names;
        for (const QVariant& row : chat->stagedAttachmentRows())
            names.append(row.toMap().value(QStringLiteral("fileName")).toString());
        return names.join(u'|');
    }
    // Writes a.txt, b.txt and c.txt (each holding its name) and stages them in the composer.
    bool stageThreeFiles()
    {
        const QDir folder(home.path());
        QList<QUrl> urls;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly) || file.write(name) < 0)
                return false;
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }
        QSignalSpy imported(chat.get(), &ChatPageModel::importFinished);
        return chat->importAttachmentURLs(urls) && test::spinUntil([&] { return imported.count() == 1; });
    }
};

TEST_P(ChatAttachmentScreensTest, FilesNotTakenAreToldInTheWindowsLanguage)
{
    answer(t("收到", "Got it"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("看看这些文件", "Look at these files"));
    ASSERT_TRUE(settled());
    const QDir folder(home.path());
    {
        QFile bad(folder.filePath(QStringLiteral("bad.txt")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("\xff\xfe\xfa");
    }
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (const char* name : {"shot.png", "second.png"})
        ASSERT_TRUE(picture.save(folder.filePath(QString::fromLatin1(name))));
    QList<QUrl> urls;
    for (const char* name : {"lost.txt", "bad.txt", "shot.png", "second.png"})
        urls.append(QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))));
    QSignalSpy imported(chat.get(), &ChatPageModel::importFinished);
    ASSERT_TRUE(chat->importAttachmentURLs(urls));
    ASSERT_TRUE(test::spinUntil([&] { return imported.count() == 1; }));
    clock.advance(2s);
    chat->messages()->advanceReveals();
    settleMotion();

    const QString reason = t("「lost.txt」读取失败：文件不存在或无权限",
                             "“lost.txt” could not be read: the file does not exist or may not be opened");
    const QString notice = t("「bad.txt」不是可读的文本文件：本版本只支持 UTF-8 文本\n"
                             "已附上 1 个，1 个因超出上限未附上：second.png（每条消息最多 1 张图片（模型网关限制））",
                             "“bad.txt” is not a readable text file: this version reads UTF-8 text only\n"
                             "1 file attached; 1 left out for going over the limits: second.png (the model gateway takes at most 1 image "
                             "per message)");
    const QStringList texts = visibleTexts({});
    EXPECT_TRUE(texts.contains(reason)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(notice)) << chat->attachmentNotice().toStdString();
    check(QStringLiteral("attachment_failures"));
}

// A double-click on the last attachment's remove takes away that one only. The card grows
// upwards: the files above drop at once into the room it leaves, bringing the next ✖ under the
// pointer, and the quick second press reaches nothing.
TEST_P(ChatAttachmentScreensTest, ADoubleClickOnAnAttachmentsRemoveTakesAwayThatOneOnly)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    answer(t("收到", "Got it"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("看看这些文件", "Look at these files"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(stageThreeFiles());
    settleMotion();
    ASSERT_EQ(staged(), QStringLiteral("a.txt|b.txt|c.txt"));
    QQuickItem* last = find(QStringLiteral("removeAttachment:c.txt"));
    ASSERT_TRUE(last);
    const QPointF at = test::sceneCentre(*last);
    test::doubleClickAt(*window, at, inputTime, [&] {
        test::settle(*window);
        EXPECT_TRUE(test::namedItemUnder(*window, QStringLiteral("removeAttachment:b.txt"), at))
            << "the files kept their place: " << test::namesUnder(*window, at).toStdString();
    });
    EXPECT_EQ(staged(), QStringLiteral("a.txt|b.txt"));
}

// An assistive program's press on a staged file's remove takes that file away, as a click does,
// and the remove reads as its file's.
TEST_P(ChatAttachmentScreensTest, AnAssistivePressOnAnAttachmentsRemoveTakesItAway)
{
    answer(t("收到", "Got it"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("看看这些文件", "Look at these files"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(stageThreeFiles());
    settleMotion();
    QQuickItem* remove = find(QStringLiteral("removeAttachment:b.txt"));
    ASSERT_TRUE(remove);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(remove);
    ASSERT_TRUE(element && element->actionInterface());
    EXPECT_EQ(element->text(QAccessible::Name), t("移除附件b.txt", "Remove attachment b.txt"));
    ASSERT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::spinUntil([&] { return staged() == QLatin1String("a.txt|c.txt"); })) << staged().toStdString();
}

// The staged files stand on the composer's text, which stays at the window's foot: a file taken
// away moves every file above it down into its place at once, the file above coming under the
// pointer. At the default and at the least window size, a click there within the double-click
// interval of the first takes nothing away; one three seconds later, the pointer as still, takes
// away the file whose remove the user sees there.
TEST_P(ChatAttachmentScreensTest, TheRemoveThatCameUnderAStillPointerTakesAClickOnceTheIntervalIsOver)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // A click `after` milliseconds after the last press.
    const auto click = [&](QPointF at, int after) {
        inputTime += after;
        const QPointF global = window->mapToGlobal(at);
        // The pointer comes to the control, as a person's does, unless it is already there.
        if (after > interval)
            qt_handleMouseEvent(window.get(), at, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                                Qt::NoModifier, inputTime - 100);
        qt_handleMouseEvent(window.get(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, inputTime);
        qt_handleMouseEvent(window.get(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, inputTime + 10);
        test::settle(*window);
    };
    for (const QSize size : {QSize(680 - 245, 520), QSize(800 - 245, 600)}) {
        for (const auto& [gone, under, left] :
             {std::tuple<const char*, const char*, const char*>{"c.txt", "b.txt", "a.txt|b.txt"}, {"b.txt", "a.txt", "a.txt|c.txt"}}) {
            SCOPED_TRACE(std::to_string(size.width()) + " " + gone);
            answer(t("收到", "Got it"));
            show("ChatView", chat.get(), size);
            chat->startFromPrompt(t("看看这些文件", "Look at these files"));
            ASSERT_TRUE(settled());
            ASSERT_TRUE(stageThreeFiles());
            settleMotion();
            ASSERT_EQ(staged(), QStringLiteral("a.txt|b.txt|c.txt"));
            // The hand aims at the remove where it is.
            QPointF at(2, 2);
            QQuickItem* remove = nullptr;
            for (int aim = 0; aim < 3; ++aim) {
                QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window.get(), &move);
                test::settle(*window);
                remove = find(QStringLiteral("removeAttachment:") + QString::fromLatin1(gone));
                ASSERT_TRUE(remove);
                if (test::sceneCentre(*remove) == at)
                    break;
                at = test::sceneCentre(*remove);
            }
            ASSERT_TRUE(test::namedItemUnder(*window, remove->objectName(), at)) << test::namesUnder(*window, at).toStdString();
            click(at, 10000);
            ASSERT_EQ(staged(), QString::fromLatin1(left)) << test::namesUnder(*window, at).toStdString();
            const QString underRemove = QStringLiteral("removeAttachment:") + QString::fromLatin1(under);
            ASSERT_TRUE(test::namedItemUnder(*window, underRemove, at)) << test::namesUnder(*window, at).toStdString();
            click(at, interval - 1);
            EXPECT_EQ(staged(), QString::fromLatin1(left)) << "the file below, never aimed at, stays";
            click(at, 3000);
            EXPECT_FALSE(staged().contains(QString::fromLatin1(under))) << "a click seconds later did nothing";
        }
    }
}

// Files picked while the pointer rests on the composer are the user's own act, and Return sends
// them: each shows at once with its remove drawn whole, however still the pointer lies and
// whatever comes after (a fourth file, one taken away).
TEST_P(ChatAttachmentScreensTest, FilesStagedUnderAStillPointerShowAtOnce)
{
    answer(t("收到", "Got it"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("看看这些文件", "Look at these files"));
    ASSERT_TRUE(settled());
    QQuickItem* field = find(QStringLiteral("composerField"));
    ASSERT_TRUE(field);
    const QPointF rest = test::sceneCentre(*field);
    QMouseEvent move(QEvent::MouseMove, rest, window->mapToGlobal(rest), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &move);
    test::settle(*window);
    // Each remove of a staged file, and whether it is drawn whole: inside every item that cuts
    // what it holds.
    const auto undrawn = [&] {
        QStringList found;
        for (const QVariant& row : chat->stagedAttachmentRows()) {
            const QString name = QStringLiteral("removeAttachment:") + row.toMap().value(QStringLiteral("fileName")).toString();
            QQuickItem* remove = find(name);
            bool whole = remove != nullptr;
            const QRectF at = remove ? remove->mapRectToScene(QRectF(0, 0, remove->width(), remove->height())) : QRectF();
            for (QQuickItem* up = remove ? remove->parentItem() : nullptr; whole && up; up = up->parentItem()) {
                if (up->clip())
                    whole = up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).adjusted(-0.5, -0.5, 0.5, 0.5).contains(at);
            }
            if (!whole)
                found.append(name);
        }
        return found;
    };
    ASSERT_TRUE(stageThreeFiles());
    test::settle(*window);
    EXPECT_EQ(staged(), QStringLiteral("a.txt|b.txt|c.txt"));
    EXPECT_EQ(undrawn().join(u"; ").toStdString(), "");
    const QDir folder(home.path());
    QFile fourth(folder.filePath(QStringLiteral("d.txt")));
    ASSERT_TRUE(fourth.open(QIODevice::WriteOnly) && fourth.write("d") == 1);
    fourth.close();
    QSignalSpy imported(chat.get(), &ChatPageModel::importFinished);
    ASSERT_TRUE(chat->importAttachmentURLs({QUrl::fromLocalFile(fourth.fileName())}));
    ASSERT_TRUE(test::spinUntil([&] { return imported.count() == 1; }));
    test::settle(*window);
    EXPECT_EQ(staged(), QStringLiteral("a.txt|b.txt|c.txt|d.txt"));
    EXPECT_EQ(undrawn().join(u"; ").toStdString(), "");
    chat->removeAttachment(chat->stagedAttachmentRows().constFirst().toMap().value(QStringLiteral("id")).toString());
    test::settle(*window);
    EXPECT_EQ(staged(), QStringLiteral("b.txt|c.txt|d.txt"));
    EXPECT_EQ(undrawn().join(u"; ").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, ChatAttachmentScreensTest, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace vesk
