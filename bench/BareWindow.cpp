// The yardstick for the window's start-up time: a bare Qt Widgets window with the same
// controls, menu and sizes, and nothing else.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Varomel"));
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Open File for converting"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit"));
    auto *client = new QWidget;
    client->setFixedSize(352, 101);
    (new QPushButton(QStringLiteral("CONVERT"), client))->setGeometry(32, 8, 177, 41);
    (new QPushButton(QStringLiteral("EXIT"), client))->setGeometry(232, 8, 89, 41);
    (new QLabel(QStringLiteral("Copyright"), client))->setGeometry(24, 72, 313, 17);
    window.setCentralWidget(client);
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.show();
    return QApplication::exec();
}
