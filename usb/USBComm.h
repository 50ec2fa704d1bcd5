#pragma once
// The USB printer port: lists the USB printer-class interfaces present,
// selects one by name, opens it exclusively and reads and writes it through
// a reader and a writer thread of its own. Received blocks (1 to 2048 bytes),
// the writer's queue-empty notice and printer arrivals and removals are
// delivered in the thread that created the component (the main thread).
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TUSBCommPrivate;
class IUsbPlatform;

class TUSBComm : public QObject {
    Q_OBJECT
public:
    using TReceiveDataEvent = std::function<void(QObject* sender, const uint8_t* buffer, uint16_t bufferLength)>;
    using TSendDataEmptyEvent = std::function<void(QObject* sender)>;
    using TNotifyEvent = std::function<void(QObject* sender)>;

    // platform: the USB listing and hot-plug source; null uses the system's.
    explicit TUSBComm(QObject* owner = nullptr, std::shared_ptr<IUsbPlatform> platform = nullptr);
    ~TUSBComm() override;

    TNotifyEvent OnUSBArrival;
    TNotifyEvent OnUSBRemove;
    QString Vid;
    QString PID;
    TReceiveDataEvent OnReceiveData;
    TSendDataEmptyEvent OnSendDataEmpty;

    std::atomic<bool> SendDataEmpty{true};

    // The names of the USB printer interfaces present; raises ECommsError
    // when the system gives no list.
    void ListDevices(QStringList& names);
    // Sets Vid and PID from a device name.
    void SelectDevice(const QString& name);
    // Opens the first interface whose own product id (in the identity part
    // of its device path) is PID; raises ECommsError. Does nothing while the
    // open device is the chosen one (or none is chosen); another chosen
    // device takes its place.
    void Open();
    // Stops both threads and closes the device; never raises.
    void Close();
    bool IsOpen() const;
    // Queues the block for the writer; False when closed or len is 0.
    bool SendData(const uint8_t* data, uint16_t len);

    // Whether the reader and the writer still run. Either ends by itself
    // when the device fails or goes away; the component stays open until
    // Close. For diagnostics and tests.
    bool ReaderRunning() const;
    bool WriterRunning() const;

private:
    std::unique_ptr<TUSBCommPrivate> d;
    friend class TUSBCommPrivate;
};
