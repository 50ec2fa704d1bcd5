#include "USBComm.h"
#include "Exceptions.h"

// Placeholder until the USB printer port is built: no printers are listed
// and opening fails.
class TUSBCommPrivate {};

TUSBComm::TUSBComm(QObject* owner, std::shared_ptr<IUsbPlatform>) : QObject(owner) {}
TUSBComm::~TUSBComm() = default;

void TUSBComm::ListDevices(QStringList& names) { names.clear(); }
void TUSBComm::SelectDevice(const QString&) {}
void TUSBComm::Open() { throw ECommsError(QStringLiteral("Error open USB DEVICE ")); }
void TUSBComm::Close() {}
bool TUSBComm::IsOpen() const { return false; }
bool TUSBComm::SendData(const uint8_t*, uint16_t) { return false; }
