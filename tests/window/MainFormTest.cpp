// The main window and its four commands, with the files, messages, dialog and end of the
// program scripted.
#include "MainForm.h"
#include "FakeMessageBox.h"
#include "FakeProgramEnd.h"
#include "MemoryTextFiles.h"
#include "ScriptedPicker.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace varomel;
using runtime::MessageAnswer;
using runtime::MessageStyle;

namespace {

struct Setup
{
    Setup() { files.log = &log; }
    QStringList log;
    testing::MemoryTextFiles files;
    testing::FakeMessageBox messages {log};
    testing::FakeProgramEnd programEnd {log};
    testing::ScriptedPicker picker;
    window::MainForm form {{files, messages, programEnd, picker}};

    // The controls as a screen reader finds them: by object name.
    template<class Control> Control *find(const char *name)
    {
        auto *control = form.findChild<Control *>(QLatin1String(name));
        if (!control)
            qFatal("no control named %s", name);
        return control;
    }
    QPushButton *convert() { return find<QPushButton>("Convert"); }
    QPushButton *end() { return find<QPushButton>("End"); }
    QLabel *copyright() { return find<QLabel>("Copyright"); }
    QMenu *fileSelect() { return find<QMenu>("FileSelect"); }
    QAction *fileOpen() { return find<QAction>("FileOpen"); }
    QAction *exit() { return find<QAction>("Exit"); }
};

// All that a user can see of the window, as text.
QString appearance(window::MainForm &form)
{
    QString seen
        = QStringLiteral("%1 %2x%3 |").arg(form.windowTitle()).arg(form.width()).arg(form.height());
    for (QWidget *widget : form.centralWidget()->findChildren<QWidget *>()) {
        const auto *button = qobject_cast<QPushButton *>(widget);
        const auto *label = qobject_cast<QLabel *>(widget);
        seen += QStringLiteral(" %1 '%2' %3,%4 %5x%6 %7%8 |")
                    .arg(widget->objectName(),
                         button      ? button->text()
                             : label ? label->text()
                                     : QString())
                    .arg(widget->x())
                    .arg(widget->y())
                    .arg(widget->width())
                    .arg(widget->height())
                    .arg(widget->isEnabled() ? "enabled" : "disabled",
                         widget->isVisible() ? "" : " hidden");
    }
    for (QAction *action : form.menuBar()->actions()) {
        seen += QStringLiteral(" menu '%1':").arg(action->text());
        for (QAction *item : action->menu()->actions())
            seen += QStringLiteral(" '%1'%2").arg(item->text(), item->isEnabled() ? "" : "(off)");
    }
    return seen;
}

} // namespace

class MainFormTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Setup> s;
    QString atStart;
    QString startDirectory = QDir::currentPath();

    void pick(const QString &path) { s->picker.answers.append(path); }

private slots:
    void init()
    {
        s = std::make_unique<Setup>();
        s->form.show();
        QVERIFY(QTest::qWaitForWindowActive(&s->form));
        atStart = appearance(s->form);
    }
    void cleanup()
    {
        s.reset();
        QDir::setCurrent(startDirectory);
    }

    void layoutIsAsDesigned()
    {
        window::MainForm &form = s->form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Varomel"));
        QCOMPARE(form.centralWidget()->size(), QSize(352, 101));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(s->convert()->geometry(), QRect(32, 8, 177, 41));
        QCOMPARE(s->end()->geometry(), QRect(232, 8, 89, 41));
        QCOMPARE(s->copyright()->geometry(), QRect(24, 72, 313, 17));
        QCOMPARE(s->convert()->text(), QStringLiteral("CONVERT"));
        QCOMPARE(s->end()->text(), QStringLiteral("EXIT"));
        QVERIFY(!s->copyright()->text().isEmpty());
        QVERIFY(!s->copyright()->text().contains(u'\n'));

        for (QPushButton *button : {s->convert(), s->end()}) {
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSizeF(), 8.25);
            QCOMPARE(button->font().weight(), QFont::Bold);
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        QCOMPARE(s->copyright()->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(s->copyright()->font().weight(), QFont::Normal);
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QCOMPARE(form.font().weight(), QFont::Normal);

        QCOMPARE(form.menuBar()->actions().size(), 1);
        QCOMPARE(s->fileSelect()->title(), QStringLiteral("File"));
        const QList<QAction *> items = s->fileSelect()->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("Open File for converting"));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), QStringLiteral("Exit"));
        QVERIFY(!form.windowIcon().isNull());
    }

    void nothingHasAShortcutOrAccessKey()
    {
        for (QAction *action : s->form.findChildren<QAction *>()) {
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
            QVERIFY2(!action->text().contains(u'&'), qPrintable(action->text()));
        }
        for (QPushButton *button : {s->convert(), s->end()}) {
            QVERIFY(button->shortcut().isEmpty());
            QVERIFY(!button->text().contains(u'&'));
        }
        QVERIFY(!s->fileSelect()->title().contains(u'&'));
    }

    void focusStartsOnExitAndTabGoesBetweenTheButtons()
    {
        QTRY_COMPARE(QApplication::focusWidget(), s->end());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->convert());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->end());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), s->convert());
        QCOMPARE(s->copyright()->focusPolicy(), Qt::NoFocus);
    }

    void spaceOnExitEndsTheProgramAtOnce()
    {
        QSignalSpy clicked(s->end(), &QPushButton::clicked);
        QTRY_COMPARE(QApplication::focusWidget(), s->end());
        QTest::keyClick(s->end(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(s->log, QStringList({"end"}));
    }

    void clickingTheLabelRunsNothing()
    {
        QTest::mouseClick(s->copyright(), Qt::LeftButton);
        QVERIFY(s->log.isEmpty());
        QCOMPARE(QApplication::focusWidget(), s->end());
    }

    void exitAsksAndEndsOnlyOnYes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("ends");
        QTest::newRow("No") << int(MessageAnswer::No) << 0;
        QTest::newRow("Yes") << int(MessageAnswer::Yes) << 1;
    }
    void exitAsksAndEndsOnlyOnYes()
    {
        QFETCH(int, answer);
        QFETCH(int, ends);
        pick(QStringLiteral("/data/in.txt"));
        s->fileOpen()->trigger();
        s->messages.answers = {MessageAnswer(answer)};
        s->exit()->trigger();
        QCOMPARE(s->messages.shown.size(), 1);
        QCOMPARE(s->messages.shown[0].prompt, QStringLiteral("        Do you want to finish?"));
        QCOMPARE(s->messages.shown[0].style, MessageStyle::YesNo);
        QCOMPARE(s->programEnd.ends, ends);
        QVERIFY2(s->log.filter("open").isEmpty(), "no file is touched");
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/in.txt"));
        QCOMPARE(appearance(s->form), atStart);
    }

    void openKeepsTheLatestPick()
    {
        pick(QStringLiteral("/data/one.txt"));
        s->fileOpen()->trigger();
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/one.txt"));
        pick(QStringLiteral("/data/two.txt"));
        s->fileOpen()->trigger();
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QCOMPARE(s->picker.shownWith,
                 QList<QStringList>({{"Text file (*.txt)"}, {"Text file (*.txt)"}}));
        s->fileOpen()->trigger(); // cancelled
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QVERIFY(s->messages.shown.isEmpty());
        QCOMPARE(appearance(s->form), atStart);
    }

    void convertWithNoPickOnlySaysSo()
    {
        s->fileOpen()->trigger(); // cancelled before any pick
        QTest::mouseClick(s->convert(), Qt::LeftButton);
        QCOMPARE(s->log, QStringList({"message Select File for converting"}));
        QCOMPARE(s->messages.shown[0].style, MessageStyle::OkOnly);
        QCOMPARE(s->programEnd.ends, 0);
        QCOMPARE(appearance(s->form), atStart);
    }

    void convertConvertsThePickAndEnds()
    {
        s->files.disk["/data/in.txt"] = "0120\n21\n";
        pick(QStringLiteral("/data/in.txt"));
        s->fileOpen()->trigger();
        s->messages.answers = {MessageAnswer::No};
        s->exit()->trigger(); // answered No: the pick stays
        QTest::mouseClick(s->convert(), Qt::LeftButton);
        QCOMPARE(s->files.disk.at("Varomel.txt"),
                 QByteArray("X\n010\n011\n101\n110\n100\n"));
        QCOMPARE(s->messages.shown.last().prompt,
                 QStringLiteral("  Converted text saved in Varomel.txt   "));
        QCOMPARE(s->log.last(), QStringLiteral("end"));
        QCOMPARE(s->programEnd.ends, 1);
    }

    void aFailedConversionIsShownAndTheWindowGoesOn()
    {
        pick(QStringLiteral("/data/missing.txt"));
        s->fileOpen()->trigger();
        QTest::mouseClick(s->convert(), Qt::LeftButton);
        QCOMPARE(s->messages.shown.size(), 1);
        QCOMPARE(s->messages.shown[0].prompt,
                 QStringLiteral("cannot open \"/data/missing.txt\": No such file or directory"));
        QCOMPARE(s->messages.shown[0].style, MessageStyle::Failure);
        QCOMPARE(s->programEnd.ends, 0);
        QVERIFY(s->form.isVisible());
        QCOMPARE(appearance(s->form), atStart);

        // The window still works: the next pick converts.
        s->files.disk["/data/in.txt"] = "12";
        pick(QStringLiteral("/data/in.txt"));
        s->fileOpen()->trigger();
        QTest::mouseClick(s->convert(), Qt::LeftButton);
        QCOMPARE(s->programEnd.ends, 1);
    }

    void returnAndEnterPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnAndEnterPressTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QSignalSpy convertClicked(s->convert(), &QPushButton::clicked);
        QTest::keyClick(s->end(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->convert());
        QTest::keyClick(s->convert(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(convertClicked.count(), 1);
        QCOMPARE(s->log, QStringList({"message Select File for converting"}));

        QTest::keyClick(s->convert(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->end());
        QTest::keyClick(s->end(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(s->programEnd.ends, 1);
        QCOMPARE(convertClicked.count(), 1);
        // Neither button became a default button, which would look different.
        QVERIFY(!s->convert()->isDefault() && !s->end()->isDefault());
        QCOMPARE(appearance(s->form), atStart);
    }

    void aPickMakesItsFolderTheCurrentDirectory()
    {
        testing::TempDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("in here"));
        const QString input = dir.filePath(QStringLiteral("in here/in.txt"));
        pick(input);
        s->fileOpen()->trigger();
        QCOMPARE(s->form.CommonDialog1().fileName(), input);
        QCOMPARE(QDir::currentPath(), dir.filePath(QStringLiteral("in here")));
        s->fileOpen()->trigger(); // cancelled
        QCOMPARE(QDir::currentPath(), dir.filePath(QStringLiteral("in here")));
        QCOMPARE(s->form.CommonDialog1().fileName(), input);
    }

    void aDroppedFileIsChosenAsIfPicked_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one local file") << QStringList {"in.txt"} << true;
        QTest::newRow("two files") << QStringList {"in.txt", "other.txt"} << false;
        QTest::newRow("a folder") << QStringList {"folder"} << false;
        QTest::newRow("not local") << QStringList {"https://example.org/in.txt"} << false;
    }
    void aDroppedFileIsChosenAsIfPicked()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, accepted);
        testing::TempDir dir;
        dir.write(QStringLiteral("in.txt"), "12");
        dir.write(QStringLiteral("other.txt"), "12");
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        QMimeData data;
        QList<QUrl> dropped;
        for (const QString &url : urls) {
            dropped.append(url.contains(u':') ? QUrl(url)
                                              : QUrl::fromLocalFile(dir.filePath(url)));
        }
        data.setUrls(dropped);
        const QPoint centre = s->form.rect().center();

        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&s->form, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&s->form, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        if (accepted) {
            QCOMPARE(s->form.CommonDialog1().fileName(), dir.filePath(QStringLiteral("in.txt")));
            QCOMPARE(QDir::currentPath(), dir.path());
        } else {
            QCOMPARE(s->form.CommonDialog1().fileName(), QString());
            QCOMPARE(QDir::currentPath(), startDirectory);
        }
        QVERIFY(s->log.isEmpty());
    }

    void closingTheWindowAsksNothing()
    {
        // That the program then ends is shown by the test of the real program.
        QVERIFY(s->form.close());
        QVERIFY(!s->form.isVisible());
        QVERIFY(s->log.isEmpty());
    }
};

QTEST_MAIN(MainFormTest)

#include "MainFormTest.moc"
