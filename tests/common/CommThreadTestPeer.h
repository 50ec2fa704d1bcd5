#pragma once
// The tests' way into the engine's internals: the link and packet
// operations, the reply buffer and the task state that no window touches.
#include "CommThread.h"

struct TCommThreadTestPeer {
    // Link writes and packets.
    static void WriteLink(TCommThread& e, const uint8_t* data, int len, bool masked = false)
    {
        e.WriteLink(data, len, masked);
    }
    static void SendPacket(TCommThread& e, uint16_t command, uint32_t p1, uint32_t p2, const uint8_t* data, int len,
                           int tries)
    {
        e.SendPacket(command, p1, p2, data, len, tries);
    }
    static int QueryPacket(TCommThread& e, uint16_t command, uint32_t p1, uint32_t p2, uint8_t* buffer,
                           int capacity, int len, int tries)
    {
        return e.QueryPacket(command, p1, p2, buffer, capacity, len, tries);
    }
    static bool SendRawCommand(TCommThread& e, const uint8_t* data, int len, bool skipIdentification)
    {
        return e.SendRawCommand(data, len, skipIdentification);
    }
    static bool SendRawCommand(TCommThread& e, const QByteArray& data, int len, bool skipIdentification)
    {
        return e.SendRawCommand(data, len, skipIdentification);
    }

    // Links.
    static void OpenLink(TCommThread& e, const QString& portName, int baudRate, bool skipIdentification)
    {
        e.OpenLink(portName, baudRate, skipIdentification);
    }
    static void CloseLink(TCommThread& e) { e.CloseLink(); }
    static TIdUDPClient& Udp(TCommThread& e) { return e.Udp(); }
    static TnrLPT& Lpt(TCommThread& e) { return e.Lpt(); }
    // Sets the link snapshot without starting a task (only while idle).
    static void UseSnapshot(TCommThread& e, const TLinkSnapshot& snap) { e.FSnap = snap; }

    // Task state.
    static int32_t& FBaudRate(TCommThread& e) { return e.FBaudRate; }
    static std::atomic<int32_t>& FErrorCode(TCommThread& e) { return e.FErrorCode; }
    // The running task's code as the receive handlers see it (a code other
    // than 0 lets them assemble replies for packets sent from a test).
    static std::atomic<int32_t>& FTask(TCommThread& e) { return e.FTask; }
    static uint8_t RxByte(TCommThread& e, int index) { return e.RxByte(index); }
    // Whether the reply assembly has accepted a frame since the last write.
    static bool ReplyAccepted(TCommThread& e) { return e.FRxEvent.IsSet(); }
    // A window's status text, read without taking the text lock: only for a
    // caller that runs while the engine holds it (the engine's clock).
    static QString StatusTextUnderTextLock(TCommThread& e, TTextWindow w)
    {
        return (w == TTextWindow::Main ? e.FMainStatus : e.FParaStatus).Text();
    }
    // Memory held by the exchange log's records, and the records left out.
    static int64_t LogReservedBytes(TCommThread& e)
    {
        std::lock_guard<std::mutex> lock(e.FLogLock);
        return e.FLog.ReservedBytes();
    }
    static int64_t LogOmittedRecords(TCommThread& e)
    {
        std::lock_guard<std::mutex> lock(e.FLogLock);
        return e.FLog.OmittedRecords();
    }
};
