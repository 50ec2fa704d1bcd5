#pragma once
// UDP client used by the worker: one datagram per send; replies are read by
// the caller with a time limit, and datagrams from any address but the
// printer's are dropped while the wait goes on.
#include <QString>
#include <cstdint>

class TIdUDPClient {
public:
    TIdUDPClient();
    ~TIdUDPClient();
    TIdUDPClient(const TIdUDPClient&) = delete;
    TIdUDPClient& operator=(const TIdUDPClient&) = delete;

    QString Host;   // IPv4 or IPv6 address, or a host name
    int Port = 0;   // printer's UDP port

    // True allocates a socket for Host and Port (raises Exception when the
    // host cannot be resolved or the socket cannot be made); False frees it.
    void SetActive(bool active);
    bool Active() const;

    // Sends one datagram to Host:Port; False on failure.
    bool SendBuffer(const uint8_t* data, int len);
    // Waits at most timeoutMs for a datagram from Host's address and copies
    // at most capacity bytes of it; returns its length, or 0 on time-out.
    int ReceiveBuffer(uint8_t* buffer, int capacity, int timeoutMs);

private:
    int FSocket = -1;
    struct Addr;
    Addr* FAddr = nullptr;
};
