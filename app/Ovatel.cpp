// Program entry: the main window first (it is the main form and creates the
// engine), then the settings window, hidden; then the message loop, which
// shows the main window.
#include "UntMain.h"
#include "UntPara.h"
#include "AppErrorBox.h"
#include "UsbPlatform.h"

#include <QApplication>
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
    QApplication::setApplicationName(QStringLiteral("Lumetra Setting Tool"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));

    // Failures of the USB hot-plug handling reach the application's error box.
    SetApplicationErrorReporter([](const QString& text) { ShowErrorBox(nullptr, text); });

    int rc = 0;
    {
        TFrmMain mainWindow;
        TFrmPara settingsWindow;
        FrmPara = &settingsWindow;
        mainWindow.AttachSettingsWindow(&settingsWindow);
        TShownProbe::Watch(&mainWindow);
        mainWindow.show();
        rc = QApplication::exec();
        // The engine ends before either window goes away.
        if (WorkerThread) WorkerThread->Destroy();
        FrmPara = nullptr;
    }
    return rc;
}
