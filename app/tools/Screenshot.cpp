// Pictures of the main window for the documentation: builds the window on a
// scratch settings folder (the program's own sysconfig.ini stays untouched),
// applies the language given and saves what the window shows as a PNG.
//
//   ovatel-screenshot <en|zh> <output.png> [settings-prefix]
//
// With a settings prefix it also saves each page of the settings window as
// <settings-prefix>-<page>.png.
//
// Run it under an X server (scripts/screenshots.sh uses Xvfb), so that the
// fonts are rendered as on a desktop.
#include "UntMain.h"
#include "UntPara.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 || args.size() > 4 || (args[1] != QStringLiteral("en") && args[1] != QStringLiteral("zh"))) {
        std::fprintf(stderr, "usage: ovatel-screenshot <en|zh> <output.png> [settings-prefix]\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const int language = args[1] == QStringLiteral("en") ? 1 : 0;
    {
        QFile ini(scratch.filePath(QStringLiteral("sysconfig.ini")));
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        ini.write(QStringLiteral("[MainDefault]\nLanguage=%1\nTranMode=0\n").arg(language).toUtf8());
    }

    TProgramFolders folders = ProgramFolders();
    folders.ConfigDir = scratch.path() + QLatin1Char('/');
    folders.StateDir = folders.ConfigDir;
    TMainOptions options;
    options.SerialPorts = [] { return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")}; };
    // A private spooler address: the picture shows no printer warnings.
    options.SpoolerServer = scratch.filePath(QStringLiteral("no-spooler.sock"));

    int rc = 0;
    {
        TFrmMain window(folders, {}, options);
        TFrmPara para;
        FrmPara = &para;
        window.AttachSettingsWindow(&para);
        window.show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 800) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        if (!window.grab().save(args[2], "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            rc = 1;
        }
        if (args.size() == 4) {
            window.hide();
            para.show();
            auto* pages = para.findChild<QTabWidget*>();
            for (int i = 0; pages && i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                for (int k = 0; k < 20; ++k) {
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                    QThread::msleep(10);
                }
                para.grab().save(QStringLiteral("%1-%2.png").arg(args[3]).arg(i + 1), "PNG");
            }
            para.hide();
        }
        if (WorkerThread) WorkerThread->Destroy();
        FrmPara = nullptr;
    }
    return rc;
}
