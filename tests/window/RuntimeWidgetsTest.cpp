// The file dialog control: its filter and the path it keeps.
#include "runtime/RuntimeError.h"
#include "runtime/widgets/CommonDialog.h"
#include "runtime/widgets/WidgetMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/window/ScriptedPicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using varomel::runtime::MessageAnswer;
using varomel::runtime::MessageStyle;

namespace {

// Inspects the box that the next call shows, then presses one of its buttons.
void whenTheBoxShows(const std::function<void(QMessageBox &)> &inspectAndAnswer)
{
    // Call this before the code that opens the box: the zero timer fires only once an event loop
    // runs, which is the one the modal box starts while its caller waits. The capture copies the
    // function because the reference parameter may refer to a temporary that is gone by then.
    QTimer::singleShot(0, [=] {
        // Retries while events are processed, since the timer can fire before the box is up. A
        // failure here returns from the lambda alone, not from the test.
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        inspectAndAnswer(*box);
        // A failed check leaves the box open; close it so that the test goes on.
        if (box->isVisible())
            box->reject();
    });
}

} // namespace

using varomel::runtime::CommonDialog;
constexpr auto Open = varomel::runtime::DialogAction::Open;

// Each private slot is a test that Qt Test runs by itself; a slot ending in _data supplies the
// rows for the slot of the same name without that ending. The tests with real dialogs queue an
// inspector first, then make the blocking call, so the inspector runs while that call is still on
// the stack.
class RuntimeWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the name is set when messageBoxShowsThePromptAsItStands
    // compares a box's title with it.
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Varomel")); }

    void filterBecomesNameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // The description already shows its pattern, so the pattern must not be added a second
        // time.
        QTest::newRow("text files")
            << "Text file (*.txt)|*.txt|" << QStringList {"Text file (*.txt)"};
        // Here the descriptions lack their patterns, so these are appended in parentheses, with
        // semicolons turned into spaces: "*.txt;*.csv" becomes "(*.txt *.csv)".
        QTest::newRow("pattern not shown")
            << "Texts|*.txt;*.csv|All|*|" << QStringList {"Texts (*.txt *.csv)", "All (*)"};
        // The last pattern counts even when no bar follows it.
        QTest::newRow("no closing bar") << "Texts|*.txt" << QStringList {"Texts (*.txt)"};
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
        // One answer for each opening, in order; nullopt stands for a cancel. The name should go
        // from empty to empty, then one.txt, still one.txt, and finally two.txt.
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
        // The cancelled openings count too: every setAction(Open) asked the picker once.
        QCOMPARE(picker.shownWith.size(), 4);
    }

    // The enum values travel through the table as int and are cast back in the test.
    void messageBoxShowsThePromptAsItStands_data()
    {
        QTest::addColumn<int>("styleNumber");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answerNumber");
        QTest::newRow("Yes") << int(MessageStyle::YesNo) << int(QMessageBox::Yes)
                             << int(MessageAnswer::Yes);
        QTest::newRow("No") << int(MessageStyle::YesNo) << int(QMessageBox::No)
                            << int(MessageAnswer::No);
        QTest::newRow("OK") << int(MessageStyle::OkOnly) << int(QMessageBox::Ok)
                            << int(MessageAnswer::Ok);
    }
    void messageBoxShowsThePromptAsItStands()
    {
        QFETCH(int, styleNumber);
        QFETCH(int, press);
        QFETCH(int, answerNumber);
        const auto style = MessageStyle(styleNumber);
        const auto answer = MessageAnswer(answerNumber);
        // The leading spaces are part of the check: the box must show them untrimmed.
        const QString prompt = QStringLiteral("        Do you want to finish?");
        // Set only after the checks in the lambda have passed. A failed check there returns from
        // the lambda only, so the test itself looks at this flag once show returns.
        bool inspected = false;
        whenTheBoxShows([&](QMessageBox &box) {
            QCOMPARE(box.text(), prompt);
            // With automatic format detection, a prompt that looks like markup would be rendered
            // instead of shown literally.
            QCOMPARE(box.textFormat(), Qt::PlainText);
            QCOMPARE(box.windowTitle(), QStringLiteral("Varomel"));
            QCOMPARE(box.icon(), QMessageBox::NoIcon);
            QCOMPARE(box.isModal(), true);
            const auto expected = style == MessageStyle::YesNo
                ? QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                : QMessageBox::StandardButtons(QMessageBox::Ok);
            QCOMPARE(box.standardButtons(), expected);
            // The cast gives both sides the same pointer type, which QCOMPARE needs: defaultButton
            // returns a QPushButton, button a QAbstractButton.
            QCOMPARE(static_cast<QAbstractButton *>(box.defaultButton()),
                     box.button(style == MessageStyle::YesNo ? QMessageBox::Yes : QMessageBox::Ok));
            // An ampersand in a button's text marks a keyboard shortcut, and none is wanted here.
            for (const QAbstractButton *button : box.buttons())
                QVERIFY2(!button->text().contains(u'&'), qPrintable(button->text()));
            inspected = true;
            // The click comes last because it closes the box and lets show return the matching
            // answer.
            box.button(QMessageBox::StandardButton(press))->click();
        });
        varomel::runtime::WidgetMessageBox messages;
        QCOMPARE(messages.show(prompt.toStdString(), style), answer);
        QVERIFY(inspected);
    }

    void failureBoxHasAnErrorIcon()
    {
        bool inspected = false;
        whenTheBoxShows([&](QMessageBox &box) {
            QCOMPARE(box.icon(), QMessageBox::Critical);
            inspected = true;
            box.button(QMessageBox::Ok)->click();
        });
        varomel::runtime::WidgetMessageBox messages;
        QCOMPARE(messages.show("cannot open", MessageStyle::Failure), MessageAnswer::Ok);
        QVERIFY(inspected);
    }

    // The box belongs to the window it was given, also while another window is the active one
    // (as after a drop from another program), so that it shows over that window.
    void aBoxBelongsToItsWindowWhicheverIsActive()
    {
        QWidget window;
        QWidget other;
        window.show();
        other.show();
        other.activateWindow();
        // Without this wait the other window might not be active yet, and the test would not cover
        // the case it is for.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Stays null if the inspector never runs, so the final comparison fails then too.
        QWidget *parent = nullptr;
        whenTheBoxShows([&](QMessageBox &box) {
            parent = box.parentWidget();
            box.button(QMessageBox::Ok)->click();
        });
        varomel::runtime::WidgetMessageBox messages;
        messages.setWindow(&window);
        messages.show("  Converted text saved in Varomel.txt   ", MessageStyle::OkOnly);
        QCOMPARE(parent, &window);
    }

    // The dialog opens in the current folder, where the result will land, not in the folder of
    // the last pick, which the toolkit remembers (a dropped file may have changed the folder
    // since).
    void theFileDialogOpensInTheCurrentFolder()
    {
        varomel::testing::TempDir remembered;
        varomel::testing::TempDir current;
        remembered.write(QStringLiteral("picked.txt"), "1\n");
        const QString before = QDir::currentPath();
        QString opened;
        const auto whenTheDialogShows = [](const std::function<void(QFileDialog &)> &act) {
            QTimer::singleShot(0, [=] {
                QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
                act(*qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            });
        };
        varomel::runtime::QtFilePicker picker;
        // A pick in one folder...
        whenTheDialogShows([&](QFileDialog &dialog) {
            dialog.setDirectory(remembered.path());
            dialog.selectFile(remembered.filePath(QStringLiteral("picked.txt")));
            // QFileDialog makes accept protected, while in QDialog it is public. The call is
            // virtual, so the file dialog's own accept still runs.
            static_cast<QDialog &>(dialog).accept();
        });
        QCOMPARE(picker.pickExistingFile({QStringLiteral("Text file (*.txt)")}),
                 std::optional<QString>(remembered.filePath(QStringLiteral("picked.txt"))));
        // ... then the current folder changes, and the dialog opens again.
        QDir::setCurrent(current.path());
        whenTheDialogShows([&](QFileDialog &dialog) {
            opened = dialog.directory().absolutePath();
            dialog.reject();
        });
        picker.pickExistingFile({QStringLiteral("Text file (*.txt)")});
        // Restored before the comparison, because a failing QCOMPARE leaves the test at once and
        // later tests would start in the wrong folder.
        QDir::setCurrent(before);
        QCOMPARE(opened, current.path());
    }

    // On a screen smaller than the dialog would like, at any scale, it fits the screen, with
    // its buttons on it.
    void theFileDialogFitsTheScreen()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = window.screen()->availableGeometry();
        // The test proves something only on a small screen: 800x600 passes because 800 is below
        // 900, while 1920x1080 fails here.
        QVERIFY2(room.width() < 900 || room.height() < 540, "the screen is big enough anyway");
        QRect seen;
        // Capturing by reference works because the locals outlive pickExistingFile, which blocks
        // until the dialog closes.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QTRY_VERIFY(dialog->isVisible());
            // Includes the window frame, so the title bar and borders count towards the size.
            seen = dialog->frameGeometry();
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->isVisible()) {
                    // The available geometry is in global coordinates, so the button's corner is
                    // mapped to them first; the whole button must lie inside.
                    QVERIFY2(
                        room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())),
                        qPrintable(button->text()));
                }
            }
            dialog->reject();
        });
        varomel::runtime::QtFilePicker picker;
        picker.setWindow(&window);
        QCOMPARE(picker.pickExistingFile({QStringLiteral("Text file (*.txt)")}), std::nullopt);
        // An empty rectangle would pass the size check below although no dialog was measured.
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.width() <= room.width() && seen.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(seen.width())
                                .arg(seen.height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    void refusesOtherActions()
    {
        varomel::testing::ScriptedPicker picker;
        CommonDialog dialog(picker);
        QVERIFY_THROWS_EXCEPTION(varomel::runtime::RuntimeError,
                                 dialog.setAction(varomel::runtime::DialogAction(2)));
        // The refusal must come before the picker is asked, so no dialog appears for such an
        // action.
        QVERIFY(picker.shownWith.isEmpty());
    }
};

QTEST_MAIN(RuntimeWidgetsTest)

#include "RuntimeWidgetsTest.moc"
