#pragma once
// The print spooler over CUPS: the installed printers with their device
// URIs and whether their queues hold active jobs.
//
// A spooler that is not running (nothing listens, connection refused) gives
// an empty list at once. A spooler that accepts the connection but does not
// answer is given up after a short time, so the caller's window freezes for
// a few seconds at most. Any other spooler failure raises EOSError
// "System Error.  Code: <n>." + "\n" + the spooler's error text.
#include <QString>

#include <vector>

// One installed printer.
struct TPrinterPort {
    QString PrinterName;  // the queue's name
    QString PortName;     // "LPTn:" for a parallel device, else the device URI
    bool HasJobs = false;  // the queue held at least one active job
};

class TPrintSpooler {
public:
    // server: a host name or the path of the spooler's local socket; empty
    // uses the system's default server. connectMs bounds the connection,
    // answerMs each wait for an answer.
    explicit TPrintSpooler(QString server = QString(), int connectMs = 1500, int answerMs = 500);

    const QString& Server() const { return FServer; }

    // Appends one entry per installed printer, in the spooler's order. On a
    // failure the entries completed so far stay in the table and EOSError is
    // raised.
    void ReadPrinterPorts(std::vector<TPrinterPort>& table) const;

    // The port name shown for a device URI: parallel:/dev/lpN becomes
    // "LPT<N+1>:", anything else stays as it is.
    static QString PortNameForUri(const QString& uri);

    // "System Error.  Code: <code>." + "\n" + text.
    static QString SystemErrorText(int code, const QString& text);

private:
    QString FServer;
    int FConnectMs;
    int FAnswerMs;
};
