// The smallest Qt Widgets program that maps a main window of the tool's
// size and title: the yardstick of bench/startup_bench, which watches for
// the window's map from outside and then ends the program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Lumetra Setting Tool V1.0"));
    w.setCentralWidget(new QLabel(QStringLiteral("minimal"), &w));
    w.resize(600, 611);
    w.show();
    return QApplication::exec();
}
