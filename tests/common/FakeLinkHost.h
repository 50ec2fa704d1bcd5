#pragma once
// The main window as the engine sees it (ILinkHost), for every test that
// runs the engine without the real main window. It records what the engine
// hands it; its USB box behaves like a combo box: filling an empty box
// selects its first item.
#include "CommThread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

class TFakeLinkHost : public ILinkHost {
public:
    TLinkSnapshot Snapshot;  // returned at each task start
    int FLptNo = 1;
    QString Folder;          // debug.log folder
    QStringList UsbItems;
    int UsbIndex = -1;
    QString UsbText;
    bool SettingsExists = true;
    std::vector<QByteArray> MemoBlocks;  // DumpToMemo calls
    QByteArray Memo;                     // their bytes in a row
    QStringList BaudTexts;               // SetBaudText calls
    QStringList Panel1;                  // SetPanel1Text calls
    QStringList ClockMessages;           // ShowClockMessage calls
    int UsbDeviceWrites = 0;             // SetUsbDevice calls
    std::function<void()> OnItemsSet;    // called before the box is refilled

    TLinkSnapshot TakeLinkSnapshot() override { return Snapshot; }
    QString UsbDevice() override
    {
        std::lock_guard<std::mutex> l(FLock);
        return FUsbDevice;
    }
    int LptNo() override { return FLptNo; }
    void SetUsbDevice(const QString& name) override
    {
        std::lock_guard<std::mutex> l(FLock);
        FUsbDevice = name;
        ++UsbDeviceWrites;
    }
    // Remembers a device name as the main window's capture does (not counted).
    void Remember(const QString& name)
    {
        std::lock_guard<std::mutex> l(FLock);
        FUsbDevice = name;
    }
    QString LogFolder() override { return Folder; }
    void DumpToMemo(const uint8_t* data, uint16_t len) override
    {
        MemoBlocks.emplace_back(reinterpret_cast<const char*>(data), len);
        Memo.append(reinterpret_cast<const char*>(data), len);
    }
    void SetBaudText(const QString& text) override { BaudTexts << text; }
    QStringList UsbDeviceItems() override { return UsbItems; }
    void SetUsbDeviceItems(const QStringList& items) override
    {
        if (OnItemsSet) OnItemsSet();
        UsbItems = items;
        SetUsbDeviceIndex(items.isEmpty() ? -1 : 0);
    }
    int UsbDeviceIndex() override { return UsbIndex; }
    void SetUsbDeviceIndex(int index) override
    {
        UsbIndex = index >= 0 && index < UsbItems.size() ? index : -1;
        UsbText = UsbIndex >= 0 ? UsbItems[UsbIndex] : QString();
    }
    QString UsbDeviceText() override { return UsbText; }
    void SetUsbDeviceText(const QString& text) override { UsbText = text; }
    bool SettingsWindowExists() override { return SettingsExists; }
    void SetPanel1Text(const QString& text) override { Panel1 << text; }
    void ShowClockMessage(const QString& text) override { ClockMessages << text; }

private:
    std::mutex FLock;
    QString FUsbDevice;
};
