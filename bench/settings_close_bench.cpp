// The save at a close of the settings window (the section ParaDefault of
// sysconfig.ini written from the controls), timed against one plain safe
// save of the same bytes, for a fresh file, a usual one and a large one.
// Prints the number of file saves per close and the ratio of the medians
// (1 would be a close that costs one save).
//
//   ./build/default/bench/settings_close_bench [--rounds=N]
#include "CountingWrite.h"
#include "IniFile.h"
#include "ParaSettings.h"
#include "SaveFile.h"
#include "SecretStore.h"
#include "UntPara.h"
#include "uDef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QByteArray FileOf(qint64 bytes)
{
    QByteArray f = "[MainDefault]\nIP Address=192.168.1.87\nLanguage=1\nTranMode=0\n[Notes]\n";
    for (int i = 0; f.size() < bytes; ++i) f += "note" + QByteArray::number(i) + "=some text kept by hand in this file\n";
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i)
        if (std::sscanf(argv[i], "--rounds=%d", &rounds) == 1) rounds = std::max(rounds, 1);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sysconfig.ini"));
    uDef::RestoreBuiltInTexts();
    TFrmPara form;
    TSecretStore secrets(dir.filePath(QStringLiteral("key")));
    TSaveFile::SetWriteFunction(CountingWrite);

    struct TCase {
        const char* Name;
        qint64 Bytes;  // -1: no file
    };
    std::printf("%-14s %10s %16s %12s %12s\n", "file", "saves/close", "close/one save", "close ms", "save ms");
    for (const TCase c : {TCase{"none", -1}, TCase{"usual (2 KB)", 2048}, TCase{"large (3 MB)", 3 * 1024 * 1024}}) {
        std::vector<double> close, save;
        int writes = 0;
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(file);
            if (c.Bytes >= 0) SaveWholeFile(file, FileOf(c.Bytes));
            ParaSettings::Load(&form, file, secrets);
            gSaves = 0;
            QElapsedTimer t;
            t.start();
            ParaSettings::Save(&form, file, secrets);
            close.push_back(t.nsecsElapsed() / 1e6);
            writes = gSaves;
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            t.restart();
            SaveWholeFile(file, bytes);
            save.push_back(t.nsecsElapsed() / 1e6);
        }
        const double mc = Median(close), ms = Median(save);
        std::printf("%-14s %10d %16.1f %12.2f %12.2f\n", c.Name, writes, ms > 0 ? mc / ms : 0, mc, ms);
    }
    TSaveFile::SetWriteFunction(nullptr);
    return 0;
}
