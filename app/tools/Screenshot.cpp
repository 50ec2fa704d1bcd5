// Pictures of the two windows for the documentation: builds them on a
// scratch settings folder (the program's own sysconfig.ini stays untouched),
// applies the language given and saves what each window shows as a PNG.
//
//   ovatel-screenshot <en|zh> <main-window.png> [settings-window.png]
//
// The settings window is drawn at its initial size on its first page, the
// way it opens, with all nine tab captions in view.
//
// Run it under an X server (scripts/screenshots.sh uses Xvfb), so that the
// fonts are rendered as on a desktop.
#include "UntMain.h"
#include "UntPara.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 || args.size() > 4 || (args[1] != QStringLiteral("en") && args[1] != QStringLiteral("zh"))) {
        std::fprintf(stderr, "usage: ovatel-screenshot <en|zh> <main-window.png> [settings-window.png]\n");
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
        para.SettingsFileName = scratch.filePath(QStringLiteral("sysconfig.ini"));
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
            for (int k = 0; k < 40; ++k) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(10);
            }
            if (!para.grab().save(args[3], "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(args[3]));
                rc = 1;
            }
            para.hide();
        }
        if (WorkerThread) WorkerThread->Destroy();
        FrmPara = nullptr;
    }
    return rc;
}
