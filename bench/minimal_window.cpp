// The smallest Qt Widgets program that shows a main window of the tool's
// size: the yardstick of bench/startup_bench. With OVATEL_REPORT_SHOWN set
// it prints "shown" at the first expose of its window and ends, as the tool
// does.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// Start-up measurement (bench/startup_bench): with OVATEL_REPORT_SHOWN set,
// the first expose of the main window prints "shown" and ends the program.
class TShownProbe : public QObject {
public:
    static void Watch(QWidget* w)
    {
        if (!qEnvironmentVariableIsSet("OVATEL_REPORT_SHOWN")) return;
        w->winId();  // the native window now, so that its expose can be watched
        if (QWindow* h = w->windowHandle()) h->installEventFilter(new TShownProbe(w));
    }

protected:
    explicit TShownProbe(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!FDone && e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            FDone = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool FDone = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("minimal"), &w));
    w.resize(600, 611);
    TShownProbe::Watch(&w);
    w.show();
    return QApplication::exec();
}
