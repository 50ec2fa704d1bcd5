// Start-up time of the tool to its mapped (exposed) main window, against the
// smallest Qt Widgets program that shows a window of the same size, started
// the same way: both are run alternately with OVATEL_REPORT_SHOWN set, and
// the time from the start of the process to its "shown" line is taken.
// Prints the medians and their ratio.
//
// Usage: startup_bench [--rounds=N] [--tool=PATH]   (default 15 rounds and the
// tool of this build; QT_QPA_PLATFORM is passed on, offscreen when there is
// no display)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds from the start of `program` to its "shown" line, or -1.
double TimeToShown(const QString& program, const QString& workDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVATEL_REPORT_SHOWN"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    double ms = -1;
    QByteArray out;
    while (p.waitForReadyRead(10000)) {
        out += p.readAllStandardOutput();
        if (out.contains("shown\n")) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 15;
    for (const QString& a : app.arguments())
        if (a.startsWith(QStringLiteral("--rounds="))) rounds = std::max(1, a.mid(9).toInt());
    QString tool = QStringLiteral(OVATEL_EXE);
    for (const QString& a : app.arguments())
        if (a.startsWith(QStringLiteral("--tool="))) tool = a.mid(7);
    const QString minimal = QStringLiteral(MINIMAL_EXE);
    QTemporaryDir work;
    std::vector<double> toolMs, minimalMs;
    // One unmeasured run of each fills the file caches.
    TimeToShown(tool, work.path());
    TimeToShown(minimal, work.path());
    for (int r = 0; r < rounds; ++r) {
        const double a = TimeToShown(minimal, work.path());
        const double b = TimeToShown(tool, work.path());
        if (a < 0 || b < 0) {
            std::printf("round %d: a program did not show its window (%s %.1f, %s %.1f)\n", r,
                        qPrintable(QFileInfo(minimal).fileName()), a, qPrintable(QFileInfo(tool).fileName()), b);
            return 1;
        }
        minimalMs.push_back(a);
        toolMs.push_back(b);
    }
    const double m = Median(minimalMs), t = Median(toolMs);
    std::printf("Start-up to the mapped main window, medians of %d alternating runs:\n", rounds);
    std::printf("  minimal Qt Widgets window %8.1f ms\n", m);
    std::printf("  the tool                  %8.1f ms\n", t);
    std::printf("  ratio                     %8.2f\n", t / m);
    return 0;
}
