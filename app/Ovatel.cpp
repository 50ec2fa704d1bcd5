// Program entry: the main window first (it is the main form and creates the
// engine), then the settings window, hidden; then the message loop, which
// shows the main window.
#include "UntMain.h"
#include "UntPara.h"
#include "AppErrorBox.h"
#include "UsbPlatform.h"

#include <QApplication>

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
        mainWindow.show();
        rc = QApplication::exec();
        // The engine ends before either window goes away.
        if (WorkerThread) WorkerThread->Destroy();
        FrmPara = nullptr;
    }
    return rc;
}
