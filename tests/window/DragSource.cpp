// Another program's window to drag a file from, for the end-to-end test: pressing the mouse on
// it starts a drag of the file named on its command line.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource final : public QWidget
{
public:
    explicit DragSource(QString file)
        : m_file(std::move(file))
    {
        setWindowTitle(QStringLiteral("drag source"));
        resize(200, 150);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *dragged = new QMimeData;
        dragged->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(dragged);
        drag->exec(Qt::CopyAction);
    }

private:
    QString m_file;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.show();
    return QApplication::exec();
}
