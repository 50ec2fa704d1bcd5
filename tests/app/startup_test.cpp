// Start-up to a visible main window stays well under a second, and the idle
// program (main window, hidden settings window, engine with its idle worker
// and serial component) takes no CPU time.
#include "MainTestSupport.h"
#include "UntPara.h"

#include <QEventLoop>
#include <QTest>

#include <sys/resource.h>

namespace {

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

TEST_F(MainWindowTest, StartsWithinOneSecondAndIdlesWithoutCpu)
{
    QElapsedTimer t;
    t.start();
    TFrmMain& w = Create();
    TFrmPara para;
    w.AttachSettingsWindow(&para);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const qint64 startupMs = t.elapsed();
    EXPECT_LT(startupMs, 1000);

    // Let start-up settle, then measure a second of idle time.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    const double before = ProcessCpuMs();
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double idleCpuMs = ProcessCpuMs() - before;
    EXPECT_LT(idleCpuMs, 50.0) << "CPU time over 1 s idle: " << idleCpuMs << " ms";
    RecordProperty("startup_ms", int(startupMs));
    RecordProperty("idle_cpu_ms_per_s", int(idleCpuMs));
}

}  // namespace
