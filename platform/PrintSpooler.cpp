#include "PrintSpooler.h"

#include "Exceptions.h"

#include <QRegularExpression>

#include <cups/cups.h>

#include <memory>

namespace {

struct TWaitState {
    bool TimedOut = false;
};

// Called by CUPS when a wait for the spooler's answer runs out: give up at
// once instead of waiting again.
int GiveUpOnTimeout(http_t* /*http*/, void* userData)
{
    static_cast<TWaitState*>(userData)->TimedOut = true;
    return 0;
}

// The spooler may ask for a password (a queue that lists its jobs only to
// some users). CUPS would then prompt on the terminal; a window program has
// none to offer, so the request fails instead.
const char* NoPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/, const char* /*resource*/,
                       void* /*userData*/)
{
    return nullptr;
}

struct THttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};

struct TDests {
    cups_dest_t* Dests = nullptr;
    int Count = 0;
    ~TDests() { cupsFreeDests(Count, Dests); }
};

struct TJobs {
    cups_job_t* Jobs = nullptr;
    int Count = 0;
    ~TJobs()
    {
        if (Count > 0) cupsFreeJobs(Count, Jobs);
    }
};

bool IsFailure(ipp_status_t status)
{
    // Informational and successful codes end at 0x00FF; "not found" is what
    // an empty spooler answers to the printer list.
    return status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND;
}

[[noreturn]] void RaiseSpoolerError(const TWaitState& wait)
{
    const int code = int(cupsLastError());
    QString text = QString::fromUtf8(cupsLastErrorString());
    if (wait.TimedOut) text = QStringLiteral("The print spooler did not answer in time.");
    throw EOSError(code, TPrintSpooler::SystemErrorText(code, text));
}

}  // namespace

TPrintSpooler::TPrintSpooler(QString server, int connectMs, int answerMs)
    : FServer(std::move(server)), FConnectMs(connectMs), FAnswerMs(answerMs)
{
}

QString TPrintSpooler::SystemErrorText(int code, const QString& text)
{
    return QStringLiteral("System Error.  Code: %1.").arg(code) + QLatin1Char('\n') + text;
}

QString TPrintSpooler::PortNameForUri(const QString& uri)
{
    static const QRegularExpression parallel(QStringLiteral("^parallel:/dev/lp(\\d+)$"));
    const QRegularExpressionMatch m = parallel.match(uri);
    if (m.hasMatch()) {
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        if (ok && n < 1000000) return QStringLiteral("LPT%1:").arg(n + 1);
    }
    return uri;
}

void TPrintSpooler::ReadPrinterPorts(std::vector<TPrinterPort>& table) const
{
    const QByteArray host = FServer.isEmpty() ? QByteArray(cupsServer()) : FServer.toLocal8Bit();
    int cancel = 0;
    std::unique_ptr<http_t, THttpCloser> http(httpConnect2(host.constData(), ippPort(), nullptr, AF_UNSPEC,
                                                           cupsEncryption(), 1, FConnectMs, &cancel));
    // Nothing listens there: no spooler, no printers.
    if (!http) return;

    cupsSetPasswordCB2(NoPassword, nullptr);
    TWaitState wait;
    httpSetTimeout(http.get(), FAnswerMs / 1000.0, GiveUpOnTimeout, &wait);

    // The printer list first (as a copy of the names and their devices).
    struct TQueue {
        QString Name;
        QString DeviceUri;
    };
    std::vector<TQueue> queues;
    {
        TDests dests;
        dests.Count = cupsGetDests2(http.get(), &dests.Dests);
        if (wait.TimedOut || (dests.Count <= 0 && IsFailure(cupsLastError()))) RaiseSpoolerError(wait);
        for (int i = 0; i < dests.Count; ++i) {
            const cups_dest_t& d = dests.Dests[i];
            // Instances are saved option sets of a printer, not printers.
            if (d.instance) continue;
            const char* uri = cupsGetOption("device-uri", d.num_options, d.options);
            queues.push_back({QString::fromUtf8(d.name), uri ? QString::fromUtf8(uri) : QString()});
        }
    }

    for (const TQueue& q : queues) {
        TPrinterPort entry;
        entry.PrinterName = q.Name;
        entry.PortName = PortNameForUri(q.DeviceUri);
        TJobs jobs;
        const QByteArray name = q.Name.toUtf8();
        jobs.Count = cupsGetJobs2(http.get(), &jobs.Jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
        if (wait.TimedOut || jobs.Count < 0) RaiseSpoolerError(wait);
        entry.HasJobs = jobs.Count > 0;
        table.push_back(std::move(entry));
    }
}
