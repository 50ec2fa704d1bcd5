#pragma once
// The serial port component: 8 data bits, no parity, 1 stop bit, DTR and
// RTS off (devices that refuse DTR/RTS, such as pseudo-terminals, are
// tolerated), no XON/XOFF. The port itself is driven by a thread of its own,
// so Open, Close and SendData may be called from the worker and from the
// main thread alike. Received bytes are grouped into blocks (a block ends
// after ReadIntervalTimeout ms without a new byte) and handed to
// OnReceiveData in the thread that created the component (the main thread).
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TCommPrivate;

class TComm : public QObject {
    Q_OBJECT
public:
    enum TDtrControl { DtrDisable, DtrEnable };
    enum TRtsControl { RtsDisable, RtsEnable };

    using TReceiveDataEvent = std::function<void(QObject* sender, const uint8_t* buffer, uint16_t bufferLength)>;
    using TSendDataEmptyEvent = std::function<void(QObject* sender)>;

    explicit TComm(QObject* parent = nullptr);
    ~TComm() override;

    // Settings taken at the next Open.
    QString CommName;
    int BaudRate = 9600;
    bool Inx_XonXoffFlow = false;
    bool Outx_XonXoffFlow = false;
    TDtrControl DtrControl = DtrDisable;
    TRtsControl RtsControl = RtsDisable;

    // Read timeouts; ReadIntervalTimeout groups received bytes into blocks
    // and takes effect at once, also while open.
    void SetReadTimeouts(int intervalMs, int totalMultiplier, int totalConstant);
    int ReadIntervalTimeout() const;

    // Opens CommName at BaudRate. Raises ECommsError "This serial port already opened"
    // when open, "Error opening serial port" when the device cannot be opened.
    void Open();
    // Closes the port; nothing happens when it is closed. No received block
    // and no send-queue-empty event is delivered after Close has returned;
    // called from another thread, Close also waits for a handler that is
    // running in the owner thread at that moment. A port whose device goes
    // away (hang-up) closes by itself.
    void Close();
    bool IsOpen() const;

    // Hands the bytes to the device and returns at once: written there and
    // then when nothing waits before them, otherwise (or for what the device
    // does not take at once) queued for the port thread. False when closed,
    // len is 0, or the device refused the write.
    bool SendData(const uint8_t* data, uint16_t len);
    // True while nothing waits to be written: False from a SendData until the
    // port thread has handed every byte to the device; OnSendDataEmpty then
    // fires in the owner thread.
    bool SendDataEmpty() const;
    // Waits until the device has taken every byte handed to SendData since
    // the port was opened (nothing queued here, and the driver's output
    // queue empty where the driver reports one), but no longer than a line
    // at the opened rate (10 bits a byte) needs for all of them, counted
    // from when each was handed over, plus marginMs. False when bytes are
    // still waiting then, or when the port closed with bytes unwritten
    // (those are lost); true at once for a port with nothing to write.
    bool WaitAllTaken(int marginMs);

    TReceiveDataEvent OnReceiveData;
    TSendDataEmptyEvent OnSendDataEmpty;

private:
    std::unique_ptr<TCommPrivate> d;
    friend class TCommPrivate;
};
