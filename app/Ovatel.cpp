// Program entry: the main window first (it is the main form and creates the
// engine), then the message loop, which shows the main window. The settings
// window, hidden until it is asked for, is made right after the main window
// has first appeared, and the scan of the serial ports (a walk through much
// of /sys) runs while the application and the main window are being set up:
// the first window waits only for what it shows.
#include "UntMain.h"
#include "MessageBoxes.h"
#include "UntPara.h"
#include "IniFile.h"
#include "UsbPlatform.h"

#include <QApplication>
#include <QComboBox>
#include <QSerialPortInfo>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <future>
#include <memory>

namespace {

// Calls a function once, from the event loop right after the first expose
// of a window (so that what it does comes after the window's first picture).
class TFirstExpose : public QObject {
public:
    static void Add(QWidget* w, std::function<void()> fn)
    {
        w->winId();  // the native window now, so that its expose can be watched
        if (QWindow* h = w->windowHandle()) h->installEventFilter(new TFirstExpose(w, std::move(fn)));
    }

protected:
    TFirstExpose(QObject* parent, std::function<void()> fn) : QObject(parent), FFn(std::move(fn)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (FFn && e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            std::function<void()> fn = std::move(FFn);
            FFn = nullptr;
            QTimer::singleShot(0, this, std::move(fn));
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> FFn;
};

QStringList SystemSerialPorts()
{
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports << info.systemLocation();
    return ports;
}

}  // namespace

int main(int argc, char** argv)
{
    std::future<QStringList> earlyPorts = std::async(std::launch::async, SystemSerialPorts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra Setting Tool"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));

    // Failures of the USB hot-plug handling reach the application's error box.
    SetApplicationErrorReporter([](const QString& text) { ShowErrorBox(nullptr, text); });
    // A settings or language file that is not read (a link, a device, a
    // pipe, a file too large) is told once, from the event loop: the start
    // goes on and the box comes over the main window.
    TIniFile::SetProblemHandler([](const QString& text) {
        QMetaObject::invokeMethod(qApp, [text] { ShowMessageBox(nullptr, text); }, Qt::QueuedConnection);
    });

    int rc = 0;
    {
        // The first listing of the serial ports is the one scanned early;
        // every later one (the box's drop-down) scans afresh.
        TMainOptions options;
        auto firstScan = std::make_shared<std::future<QStringList>>(std::move(earlyPorts));
        options.SerialPorts = [firstScan] {
            if (firstScan->valid()) return firstScan->get();
            return SystemSerialPorts();
        };
        TFrmMain mainWindow(ProgramFolders(), TEngineOptions{}, std::move(options));
        std::unique_ptr<TFrmPara> settingsWindow;
        TFirstExpose::Add(&mainWindow, [&] {
            settingsWindow = std::make_unique<TFrmPara>();
            FrmPara = settingsWindow.get();
            mainWindow.AttachSettingsWindow(FrmPara);
            // The language chosen at the main window's first showing.
            if (auto* language = mainWindow.findChild<QComboBox*>(QStringLiteral("cbb_Language")))
                mainWindow.ApplyLanguage(language->currentIndex());
        });
        mainWindow.show();
        rc = QApplication::exec();
        // The engine ends before either window goes away.
        mainWindow.EndEngine();
        FrmPara = nullptr;
    }
    return rc;
}
