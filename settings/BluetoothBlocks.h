#pragma once
// The bytes of the Bluetooth page: the 56-byte parameter block of the
// module's names, password, mode, authentication and type (task 11), and
// the command lines for the module (task 22).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace BluetoothBlocks {

constexpr int BlockSize = 56;
constexpr int NameBytes = 20;
constexpr int PasswordBytes = 13;

struct TBluetoothValues {
    QString Name;      // edt_lyName
    QString DualName;  // edt_smlyName
    QString Password;  // edt_lyPsw
    QString TypeText;  // edt_lyType
    int ModeItem = 1;  // rg_lyMode, -1 for none
    int CheckItem = 0; // rg_lyPswcheck, -1 for none
};

// Mode byte for radio item 0, 1, 2 (0, 1, 3); authentication byte for
// item 0, 1, 2 (1, 2, 0). nullopt for no item.
std::optional<uint8_t> ModeCode(int item);
std::optional<uint8_t> CheckCode(int item);

// The parameter block; nullopt (nothing to send) when both names are empty
// or a radio group has no chosen item. Each name field takes the other
// name when its own is empty. Text fields are in the ANSI code page, cut
// before a character that would not fit whole, zero-padded. A module type
// that is no number raises EConvertError; its low 8 bits are sent.
std::optional<QByteArray> ParamsBlock(const TBluetoothValues& v);

// The lines of the memo, in order and empty ones included; a final line
// break starts no further line.
QStringList CommandLines(const QString& memoText);

// The fixed line of work-mode entry 0 ("AT+HSM=2") and 1 ("AT+HSM=0");
// nullopt for no entry.
std::optional<QString> WorkModeLine(int entry);

}  // namespace BluetoothBlocks
