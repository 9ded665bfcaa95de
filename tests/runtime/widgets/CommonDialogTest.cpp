// The file dialog control: its filter and the path it keeps.
#include "runtime/widgets/CommonDialog.h"
#include "runtime/RuntimeError.h"
#include "tests/runtime/widgets/ModalDialogs.h"
#include "tests/runtime/widgets/ScriptedPicker.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

using varomel::runtime::widgets::CommonDialog;
constexpr auto Open = varomel::runtime::widgets::DialogAction::Open;

// QTEST_MAIN makes the QApplication before this object, as the timer in m_modalWatch needs. The
// watch lives as long as the object, so it covers every test here.
class CommonDialogTest : public QObject
{
    Q_OBJECT

    varomel::testing::ModalDialogWatch m_modalWatch;

private slots:
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Varomel")); }

    // Qt Test calls this before the test of the same name, which then runs once for each row. A
    // filter is pairs of description and pattern, divided by bars.
    void filterBecomesNameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // The description already shows its pattern, so the pattern is not added a second time.
        QTest::newRow("text files")
            << "Text file (*.txt)|*.txt|" << QStringList {"Text file (*.txt)"};
        // Here the pattern is added in parentheses, with the semicolons turned into the blanks
        // that QFileDialog expects between patterns.
        QTest::newRow("pattern not shown")
            << "Texts|*.txt;*.csv|All|*|" << QStringList {"Texts (*.txt *.csv)", "All (*)"};
        QTest::newRow("no closing bar") << "Texts|*.txt" << QStringList {"Texts (*.txt)"};
        // No filter gives an empty list, not a list with one empty name.
        QTest::newRow("empty") << "" << QStringList {};
    }
    void filterBecomesNameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(CommonDialog::nameFilters(filter), nameFilters);
    }

    void keepsTheLatestPickAndSurvivesACancel()
    {
        varomel::testing::ScriptedPicker picker;
        CommonDialog dialog(picker);
        QCOMPARE(dialog.fileName(), QString());
        // Each setAction(Open) below takes the next answer; nullopt stands for a cancel. One
        // cancel comes before any pick and one after, since the first must leave the name empty
        // and the second must leave it as it was.
        picker.answers = {std::nullopt, QStringLiteral("/a/one.txt"), std::nullopt,
                          QStringLiteral("/b/two.txt")};
        dialog.setFilter(QStringLiteral("Text file (*.txt)|*.txt|"));
        dialog.setAction(Open);
        QCOMPARE(dialog.fileName(), QString());
        dialog.setAction(Open);
        QCOMPARE(dialog.fileName(), QStringLiteral("/a/one.txt"));
        dialog.setAction(Open);
        QCOMPARE(dialog.fileName(), QStringLiteral("/a/one.txt"));
        dialog.setAction(Open);
        QCOMPARE(dialog.fileName(), QStringLiteral("/b/two.txt"));
        // Cancelled dialogs count as well: each of the four actions asked the picker once.
        QCOMPARE(picker.shownWith.size(), 4);
    }

    // The dialog opens in the current folder, where the result will land, not in the folder of
    // the last pick, which the toolkit remembers (a dropped file may have changed the folder
    // since).
    void theFileDialogOpensInTheCurrentFolder()
    {
        varomel::testing::TempDir remembered;
        varomel::testing::TempDir current;
        remembered.write("picked.txt", "1\n");
        const QString rememberedFolder = QString::fromStdString(remembered.path());
        const QString picked = QString::fromStdString(remembered.filePath("picked.txt"));
        const QString currentFolder = QString::fromStdString(current.path());
        // The current folder belongs to the whole process, so it has to be put back for the tests
        // that follow.
        const QString before = QDir::currentPath();
        QString opened;
        varomel::runtime::widgets::QtFilePicker picker;
        // A pick in one folder...
        varomel::testing::whenTheDialogShows<QFileDialog>([&](QFileDialog &dialog) {
            dialog.setDirectory(rememberedFolder);
            dialog.selectFile(picked);
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog &>(dialog).accept();
        });
        // This call returns only when the dialog closes, so the action on the dialog has to be
        // queued before it.
        QCOMPARE(picker.pickExistingFile({QStringLiteral("Text file (*.txt)")}),
                 std::optional<QString>(picked));
        // ... then the current folder changes, and the dialog opens again.
        QDir::setCurrent(currentFolder);
        varomel::testing::whenTheDialogShows<QFileDialog>([&](QFileDialog &dialog) {
            opened = dialog.directory().absolutePath();
            dialog.reject();
        });
        picker.pickExistingFile({QStringLiteral("Text file (*.txt)")});
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once.
        QDir::setCurrent(before);
        QCOMPARE(opened, currentFolder);
    }

    // On a screen smaller than the dialog would like, at any scale, it fits the screen, with
    // its buttons on it; ctest runs it also on a screen smaller than the dialog's own size
    // (widgets.CommonDialogTest.smallScreen).
    void theFileDialogFitsTheScreen()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = window.screen()->availableGeometry();
        // On a screen of 900 by 540 or more the dialog would fit anyway and the test would prove
        // nothing, so it fails there: 1024x768 is refused, 1024x500 is not.
        QVERIFY2(room.width() < 900 || room.height() < 540, "the screen is big enough anyway");
        QRect seen;
        varomel::testing::whenTheDialogShows<QFileDialog>([&](QFileDialog &dialog) {
            QTRY_VERIFY(dialog.isVisible());
            // The frame includes the title bar and borders, which have to fit too.
            seen = dialog.frameGeometry();
            // Where the screen is to be smaller than the dialog's own size, it is.
            const QSize own = dialog.sizeHint();
            // The condition binds only where the variable is set: the screen must then be smaller
            // than the size hint in both directions, or the run does not test what it was set up
            // for.
            QVERIFY2(!qEnvironmentVariableIsSet("VAROMEL_SCREEN_SMALLER_THAN_THE_DIALOG")
                         || (room.width() < own.width() && room.height() < own.height()),
                     qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                    .arg(own.width())
                                    .arg(own.height())
                                    .arg(room.width())
                                    .arg(room.height())));
            // Positions are mapped to global coordinates, in which room is given. A failed check
            // leaves only this lambda; whenTheDialogShows still closes the dialog, so the pick
            // below returns.
            for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                if (button->isVisible()) {
                    QVERIFY2(
                        room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())),
                        qPrintable(button->text()));
                }
            }
            dialog.reject();
        });
        varomel::runtime::widgets::QtFilePicker picker;
        picker.setWindow(&window);
        QCOMPARE(picker.pickExistingFile({QStringLiteral("Text file (*.txt)")}), std::nullopt);
        // Stays empty if the action never got as far as reading the frame; an empty size would
        // pass the comparison below.
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.width() <= room.width() && seen.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(seen.width())
                                .arg(seen.height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    // A value cast to the enumeration without being an action it accepts must throw before the
    // picker is asked, so no dialog flashes up first.
    void refusesOtherActions()
    {
        varomel::testing::ScriptedPicker picker;
        CommonDialog dialog(picker);
        QVERIFY_THROWS_EXCEPTION(varomel::runtime::RuntimeError,
                                 dialog.setAction(varomel::runtime::widgets::DialogAction(2)));
        QVERIFY(picker.shownWith.isEmpty());
    }
};

QTEST_MAIN(CommonDialogTest)

#include "CommonDialogTest.moc"
