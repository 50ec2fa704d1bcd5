#pragma once
// The bytes of the product page: the device block, the one-byte blocks,
// the task choices of its lists and the custom data typed into its memo.
//
// An "entry" is the position of the chosen entry in its list, or -1 when
// no entry is chosen.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ProductBlocks {

constexpr int NoEntry = -1;
constexpr int DeviceFieldSize = 20;
constexpr int DeviceBlockSize = 40;
constexpr int32_t DefaultRetractSeconds = 30;
// The data one packet 0x92 carries.
constexpr int MaxCustomDataBytes = 1016;

// Task 15: name and serial number in the ANSI code page, 20 bytes each, cut
// before a double-byte character, zero-padded (40 bytes). The serial
// number's digits of any script go as ASCII digits.
QByteArray DeviceBlock(const QString& name, const QString& serialNo);
// Task 24: the retract time's low 8 bits (digits of any script); 30 when
// the text is no number.
QByteArray RetractTimeBlock(const QString& text);
// Task 47: the paper-size entry, FF with no entry.
QByteArray PaperSizeBlock(int entry);

// Task 23's selectors: USB device type 0, paper type 1, print order 2.
enum class TDeviceOption : int32_t { UsbDeviceType = 0, PaperType = 1, PrintOrder = 2 };
struct TTaskArgs {
    int32_t Arg1 = 0;
    int32_t Arg2 = 0;
    bool operator==(const TTaskArgs&) const = default;
};
// The two arguments of task 23; nullopt (nothing starts) with no entry.
std::optional<TTaskArgs> DeviceOptionArgs(TDeviceOption option, int entry);

// Task for the Bluetooth-hiding list: entry 0 hides (30), any other entry
// shows (27); 0 (no task) with no entry.
int BluetoothHidingTask(int entry);
// Task for the feed-key list: entry 1 enables the keys (50), anything else
// disables them (51).
int FeedKeyTask(int entry);

// The memo as one text: every line without its leading and trailing blanks
// and control characters, the lines joined with nothing between them.
QString JoinedCustomText(const QStringList& lines);

struct TCustomData {
    QByteArray Bytes;
    QString Error;  // empty when the bytes may be sent
    // Where the first character that is no hexadecimal digit was typed
    // (1-based); 0 when there is none.
    int BadLine = 0;
    int BadColumn = 0;
    bool Ok() const { return Error.isEmpty(); }
};
// The custom data of the memo. In hex mode the text must be made only of
// hexadecimal digits, read in pairs (an odd last digit is a byte of its
// own); any other character, a blank included, is an error naming it and
// its line and column. Otherwise the text's ANSI bytes. More than
// MaxCustomDataBytes bytes is an error. An empty memo gives no bytes and no
// error.
TCustomData CustomData(const QStringList& lines, bool hex);

}  // namespace ProductBlocks
