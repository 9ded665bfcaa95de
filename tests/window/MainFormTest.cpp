// The main window and its four commands, with the files, messages, dialog and end of the
// program scripted.
#include "window/MainForm.h"
#include "ScriptedPicker.h"
#include "conversion/ConversionRun.h"
#include "support/FakeServices.h"
#include "support/MemoryTextFiles.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace varomel;
namespace MessageStyle = runtime::MessageStyle;
namespace MessageAnswer = runtime::MessageAnswer;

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

    void pick(const QString &path) { s->picker.answers.append(path); }

private slots:
    void init()
    {
        s = std::make_unique<Setup>();
        s->form.show();
        QVERIFY(QTest::qWaitForWindowActive(&s->form));
        atStart = appearance(s->form);
    }
    void cleanup() { s.reset(); }

    void layoutIsAsDesigned()
    {
        window::MainForm &form = s->form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Varomel"));
        QCOMPARE(form.centralWidget()->size(), QSize(352, 101));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(form.Convert->geometry(), QRect(32, 8, 177, 41));
        QCOMPARE(form.End->geometry(), QRect(232, 8, 89, 41));
        QCOMPARE(form.Copyright->geometry(), QRect(24, 72, 313, 17));
        QCOMPARE(form.Convert->text(), QStringLiteral("CONVERT"));
        QCOMPARE(form.End->text(), QStringLiteral("EXIT"));
        QVERIFY(!form.Copyright->text().isEmpty());
        QVERIFY(!form.Copyright->text().contains(u'\n'));

        for (QPushButton *button : {form.Convert, form.End}) {
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSizeF(), 8.25);
            QCOMPARE(button->font().weight(), QFont::Bold);
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        QCOMPARE(form.Copyright->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(form.Copyright->font().weight(), QFont::Normal);
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QCOMPARE(form.font().weight(), QFont::Normal);

        QCOMPARE(form.menuBar()->actions().size(), 1);
        QCOMPARE(form.FileSelect->title(), QStringLiteral("File"));
        const QList<QAction *> items = form.FileSelect->actions();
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
        for (QPushButton *button : {s->form.Convert, s->form.End}) {
            QVERIFY(button->shortcut().isEmpty());
            QVERIFY(!button->text().contains(u'&'));
        }
        QVERIFY(!s->form.FileSelect->title().contains(u'&'));
    }

    void focusStartsOnExitAndTabGoesBetweenTheButtons()
    {
        QTRY_COMPARE(QApplication::focusWidget(), s->form.End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->form.Convert);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), s->form.End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), s->form.Convert);
        QCOMPARE(s->form.Copyright->focusPolicy(), Qt::NoFocus);
    }

    void spaceOnExitEndsTheProgramAtOnce()
    {
        QSignalSpy clicked(s->form.End, &QPushButton::clicked);
        QTRY_COMPARE(QApplication::focusWidget(), s->form.End);
        QTest::keyClick(s->form.End, Qt::Key_Space);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(s->log, QStringList({"end"}));
    }

    void clickingTheLabelRunsNothing()
    {
        QTest::mouseClick(s->form.Copyright, Qt::LeftButton);
        QVERIFY(s->log.isEmpty());
        QCOMPARE(QApplication::focusWidget(), s->form.End);
    }

    void exitAsksAndEndsOnlyOnYes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("ends");
        QTest::newRow("No") << MessageAnswer::No << 0;
        QTest::newRow("Yes") << MessageAnswer::Yes << 1;
    }
    void exitAsksAndEndsOnlyOnYes()
    {
        QFETCH(int, answer);
        QFETCH(int, ends);
        pick(QStringLiteral("/data/in.txt"));
        s->form.FileOpen->trigger();
        s->messages.answers = {answer};
        s->form.Exit->trigger();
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
        s->form.FileOpen->trigger();
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/one.txt"));
        pick(QStringLiteral("/data/two.txt"));
        s->form.FileOpen->trigger();
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QCOMPARE(s->picker.shownWith,
                 QList<QStringList>({{"Text file (*.txt)"}, {"Text file (*.txt)"}}));
        s->form.FileOpen->trigger(); // cancelled
        QCOMPARE(s->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QVERIFY(s->messages.shown.isEmpty());
        QCOMPARE(appearance(s->form), atStart);
    }

    void convertWithNoPickOnlySaysSo()
    {
        s->form.FileOpen->trigger(); // cancelled before any pick
        QTest::mouseClick(s->form.Convert, Qt::LeftButton);
        QCOMPARE(s->log, QStringList({"message Select File for converting"}));
        QCOMPARE(s->messages.shown[0].style, MessageStyle::OkOnly);
        QCOMPARE(s->programEnd.ends, 0);
        QCOMPARE(appearance(s->form), atStart);
    }

    void convertConvertsThePickAndEnds()
    {
        s->files.disk[QStringLiteral("/data/in.txt")] = "0120\n21\n";
        pick(QStringLiteral("/data/in.txt"));
        s->form.FileOpen->trigger();
        s->messages.answers = {MessageAnswer::No};
        s->form.Exit->trigger(); // answered No: the pick stays
        QTest::mouseClick(s->form.Convert, Qt::LeftButton);
        QCOMPARE(s->files.disk.at(QStringLiteral("Varomel.txt")),
                 QByteArray("X\n010\n011\n101\n110\n100\n"));
        QCOMPARE(s->messages.shown.last().prompt,
                 QStringLiteral("  Converted text saved in Varomel.txt   "));
        QCOMPARE(s->log.last(), QStringLiteral("end"));
        QCOMPARE(s->programEnd.ends, 1);
    }

    void aFailedConversionIsShownAndTheWindowGoesOn()
    {
        pick(QStringLiteral("/data/missing.txt"));
        s->form.FileOpen->trigger();
        QTest::mouseClick(s->form.Convert, Qt::LeftButton);
        QCOMPARE(s->messages.shown.size(), 1);
        QCOMPARE(s->messages.shown[0].prompt,
                 QStringLiteral("cannot open \"/data/missing.txt\": No such file or directory"));
        QCOMPARE(s->messages.shown[0].style, MessageStyle::OkOnly | MessageStyle::Critical);
        QCOMPARE(s->programEnd.ends, 0);
        QVERIFY(s->form.isVisible());
        QCOMPARE(appearance(s->form), atStart);

        // The window still works: the next pick converts.
        s->files.disk[QStringLiteral("/data/in.txt")] = "12";
        pick(QStringLiteral("/data/in.txt"));
        s->form.FileOpen->trigger();
        QTest::mouseClick(s->form.Convert, Qt::LeftButton);
        QCOMPARE(s->programEnd.ends, 1);
    }

    void closingTheWindowAsksNothing()
    {
        // That the program then ends is shown by the test of the real program.
        QVERIFY(s->form.close());
        QVERIFY(!s->form.isVisible());
        QVERIFY(s->log.isEmpty());
    }
};

int runMainFormTest(int argc, char **argv)
{
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormTest.moc"
