#pragma once
// Parallel port over the Linux lp driver: LPTn is /dev/lp(n-1). The device
// is opened write-only and never created or truncated.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TnrLPT {
public:
    using TDeviceResolver = std::function<QString(int portNo)>;

    TnrLPT();
    ~TnrLPT();
    TnrLPT(const TnrLPT&) = delete;
    TnrLPT& operator=(const TnrLPT&) = delete;

    int LptPortNo = 1;
    // Longest time one Write may wait for a device that takes no data.
    int WriteTimeoutMs = 2000;

    // Maps a port number to its device path; tests inject their own.
    void SetDeviceResolver(TDeviceResolver resolver);
    QString DevicePath(int portNo) const;

    // The probe before opening: open the device write-only (without creating
    // it), write nothing, close. False when any step fails.
    bool Probe(int portNo) const;

    // True opens the device of LptPortNo (raises ECommsError when it cannot);
    // False closes it.
    void SetActive(bool active);
    bool Active() const;

    // Writes the bytes; False on failure or when not active.
    bool Write(const uint8_t* data, int len);

    // "LPTn" for each /dev/lp* present, in ascending n (devDir injectable).
    static QStringList ListPorts(const QString& devDir = QStringLiteral("/dev"));

private:
    TDeviceResolver FResolver;
    int FFd = -1;
};
