/*
 * Runs a real scheduler as a child process and drives it through the command-line tools. Start
 * checks the tools, lays out the folders, writes both configuration files, launches the process
 * and returns true once the socket accepts a connection. The queue and job methods need that
 * socket, so they come after a successful Start, and a queue must be added before jobs are sent to
 * it. A failed Start leaves its reason in Why, while the tools leave their output in LastOutput.
 */
#pragma once
// A private CUPS scheduler for the printer-port tests: its own configuration,
// state and spool folders in a temporary folder, listening only on a local
// socket there (no network), without authentication for that socket. The
// queues are added with lpadmin, held with cupsdisable so that submitted
// jobs stay active, and jobs are submitted with lp.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class TCupsDaemon {
public:
    // The body runs before the members are destroyed, so the scheduler has ended by the time FDir
    // removes the folder it works in.
    ~TCupsDaemon() { Stop(); }

    // Starts the scheduler; false with the reason in Why when it cannot run.
    bool Start()
    {
        if (!FDir.isValid()) return Fail(QStringLiteral("no temporary folder"));
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFileInfo(cupsd).isExecutable()) return Fail(QStringLiteral("/usr/sbin/cupsd is not installed (cups-daemon)"));
        // The tools are looked up before anything is launched, so a machine without them gets a
        // clear reason here instead of a failing queue call later.
        for (const char* tool : {"lpadmin", "cupsdisable", "lp"})
            if (Tool(QString::fromLatin1(tool)).isEmpty())
                return Fail(QStringLiteral("%1 is not installed (cups-client)").arg(QString::fromLatin1(tool)));
        const QString root = FDir.path();
        Socket = root + QStringLiteral("/cups.sock");
        for (const char* sub : {"serverroot", "state", "cache", "spool", "tmp", "log"})
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(sub));
        if (!MakeServerBin(root + QStringLiteral("/serverbin")))
            return Fail(QStringLiteral("cannot lay out the scheduler's program folder"));

        // Each %1 takes the same root, which keeps everything the scheduler writes inside the
        // temporary folder; only its data and document folders are the system's. FileDevice lets
        // queues use file: URIs.
        QString files = QStringLiteral(
            "ServerRoot %1/serverroot\n"
            "StateDir %1/state\n"
            "CacheDir %1/cache\n"
            "RequestRoot %1/spool\n"
            "TempDir %1/tmp\n"
            "ServerBin %1/serverbin\n"
            "DataDir /usr/share/cups\n"
            "DocumentRoot /usr/share/cups/doc-root\n"
            "AccessLog %1/log/access_log\n"
            "ErrorLog %1/log/error_log\n"
            "PageLog %1/log/page_log\n"
            "Printcap %1/printcap\n"
            "FileDevice Yes\n").arg(root);
        // Root runs its filters as the default user; anyone else runs them as
        // themselves.
        if (::geteuid() == 0) {
            files += QStringLiteral("SystemGroup root\n");
        } else {
            // Both lookups return null for an id without an entry in the user or group database.
            // The directive is then left out and the scheduler's default applies.
            const passwd* pw = ::getpwuid(::geteuid());
            const group* gr = ::getgrgid(::getegid());
            if (pw) files += QStringLiteral("User %1\n").arg(QString::fromLocal8Bit(pw->pw_name));
            if (gr) files += QStringLiteral("Group %1\nSystemGroup %1\n").arg(QString::fromLocal8Bit(gr->gr_name));
        }
        const QString conf = QStringLiteral(
            "Listen %1\n"
            "LogLevel warn\n"
            "Browsing No\n"
            "WebInterface No\n"
            "DefaultAuthType None\n"
            "DefaultPolicy default\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
            // A queue whose jobs nobody may list: a spooler failure on demand.
            "<Policy nojoblist>\n"
            "  <Limit Get-Jobs>\n    AuthType Basic\n    Require user nosuchuser-ovatel\n    Order deny,allow\n  </Limit>\n"
            "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
            "</Policy>\n").arg(Socket);
        if (!WriteText(root + QStringLiteral("/cups-files.conf"), files) ||
            !WriteText(root + QStringLiteral("/cupsd.conf"), conf))
            return Fail(QStringLiteral("cannot write the configuration"));

        FProcess.setProgram(cupsd);
        // With -f the scheduler stays in the foreground, so FProcess is the scheduler itself and
        // its state, output and termination can be followed. The -s option names the private files
        // configuration in place of the system's.
        FProcess.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                               QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start();
        if (!FProcess.waitForStarted(5000)) return Fail(QStringLiteral("cupsd does not start: ") + FProcess.errorString());
        QElapsedTimer t;
        t.start();
        // A started process is not yet a listening one, so the socket is probed every 10 ms, for
        // about 15 seconds at most. Returning earlier would let the first lpadmin call fail by
        // chance.
        while (!Accepts()) {
            if (FProcess.state() != QProcess::Running || t.elapsed() > 15000) {
                // Gives the last output a moment to arrive before it goes into the reason. A
                // scheduler that is still running here is ended later by Stop.
                FProcess.waitForFinished(100);
                return Fail(QStringLiteral("cupsd ended or does not listen: ") + QString::fromLocal8Bit(FProcess.readAll()) +
                            ReadLog());
            }
            QThread::msleep(10);
        }
        return true;
    }

    void Stop()
    {
        // Makes a second call harmless, such as the destructor's after a test has already stopped
        // the scheduler.
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.terminate();
        // The polite request comes first so that the scheduler can shut down in order; it is
        // killed only when it has not ended within 5 seconds.
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }

    // A queue on the device URI; held (disabled) unless enabled is set, so
    // that submitted jobs stay in the queue. policy: its operation policy.
    bool AddQueue(const QString& name, const QString& uri, const QString& policy = QString())
    {
        // Placed after -p, -E enables the queue and makes it accept jobs; ahead of -p it would ask
        // for encryption instead. The cupsdisable at the end stops only the printing, so lp can
        // still submit.
        QStringList args{QStringLiteral("-h"), Socket, QStringLiteral("-p"), name, QStringLiteral("-E"),
                         QStringLiteral("-v"), uri};
        // The name must be a policy of cupsd.conf: "nojoblist" gives printer-op-policy=nojoblist,
        // and listing that queue's jobs then needs a user who passes authentication.
        if (!policy.isEmpty()) args << QStringLiteral("-o") << QStringLiteral("printer-op-policy=") + policy;
        // Raw queues are deprecated but still made; without a model lpadmin
        // makes the same kind of queue.
        if (!Run(QStringLiteral("lpadmin"), args + QStringList{QStringLiteral("-m"), QStringLiteral("raw")}) &&
            !Run(QStringLiteral("lpadmin"), args))
            return false;
        return Run(QStringLiteral("cupsdisable"), {QStringLiteral("-h"), Socket, name});
    }

    bool RemoveQueue(const QString& name)
    {
        return Run(QStringLiteral("lpadmin"), {QStringLiteral("-h"), Socket, QStringLiteral("-x"), name});
    }

    bool SubmitJob(const QString& queue)
    {
        const QString file = FDir.path() + QStringLiteral("/job.txt");
        // The job file is written on the first call and reused by the later ones.
        if (!QFileInfo::exists(file) && !WriteText(file, QStringLiteral("test page\n"))) return false;
        return Run(QStringLiteral("lp"), {QStringLiteral("-h"), Socket, QStringLiteral("-d"), queue, file});
    }

    // Succeeds only when the tool ends normally with exit code 0. LastOutput is replaced on every
    // call, so after a method that runs several tools it holds the text of the last one run.
    bool Run(const QString& tool, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Tool(tool), args);
        // Also false when the tool could not be started. The kill keeps a hanging tool from
        // outliving the call.
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(1000);
            LastOutput = QStringLiteral("%1 did not finish").arg(tool);
            return false;
        }
        LastOutput = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString ReadLog() const
    {
        QFile f(FDir.path() + QStringLiteral("/log/error_log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Path of the scheduler's socket, set by Start and passed to each tool with -h, so the tools
    // talk to this scheduler and not to the system's.
    QString Socket;
    QString Why;
    QString LastOutput;

private:
    static QString Tool(const QString& name)
    {
        // Searches these folders instead of PATH, because an ordinary user's PATH often lacks the
        // sbin folders where lpadmin lives.
        return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                     QStringLiteral("/sbin"), QStringLiteral("/bin")});
    }

    // The scheduler's program folder: the system's, with a stand-in
    // "parallel" backend when none is installed (queues on parallel: URIs
    // need one to be accepted; their jobs never print here, the queues are
    // disabled).
    static bool MakeServerBin(const QString& dir)
    {
        const QString system = QStringLiteral("/usr/lib/cups");
        if (!QDir().mkpath(dir + QStringLiteral("/backend"))) return false;
        for (const QString& e : QDir(system).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (e == QLatin1String("backend")) continue;
            QFile::link(system + u'/' + e, dir + u'/' + e);
        }
        const QString backends = system + QStringLiteral("/backend");
        for (const QString& e : QDir(backends).entryList(QDir::Files | QDir::NoDotAndDotDot))
            QFile::link(backends + u'/' + e, dir + QStringLiteral("/backend/") + e);
        const QString parallel = dir + QStringLiteral("/backend/parallel");
        if (!QFileInfo::exists(parallel)) {
            QFile f(parallel);
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write("#!/bin/sh\nexit 0\n");
            f.close();
            // The scheduler runs a backend as a program, so the script needs its execute bits.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther);
        }
        return true;
    }

    bool Fail(const QString& why)
    {
        Why = why;
        return false;
    }

    static bool WriteText(const QString& path, const QString& text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
    }

    bool Accepts() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(Socket);
        // The path must leave room for a terminating zero, which the zeroed structure supplies.
        // With the 108 bytes of Linux, 107 is the longest path that passes.
        if (size_t(path.size()) >= sizeof addr.sun_path) {
            ::close(fd);
            return false;
        }
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    // The short template keeps the socket path far below that limit: /tmp/ovcups-XXXXXX/cups.sock
    // has 28 characters.
    QTemporaryDir FDir{QStringLiteral("/tmp/ovcups-XXXXXX")};
    QProcess FProcess;
};
