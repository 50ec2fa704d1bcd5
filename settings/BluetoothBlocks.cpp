/*
 * Builds what the Bluetooth module is sent: a parameter block from the page's values, and command
 * lines from a memo or a fixed choice.
 */
#include "BluetoothBlocks.h"

#include "ByteWriter.h"
#include "EditNumbers.h"

namespace BluetoothBlocks {

std::optional<uint8_t> ModeCode(int item)
{
    static constexpr uint8_t codes[] = {0, 1, 3};
    if (item < 0 || item > 2) return std::nullopt;
    return codes[item];
}

std::optional<uint8_t> CheckCode(int item)
{
    static constexpr uint8_t codes[] = {1, 2, 0};
    if (item < 0 || item > 2) return std::nullopt;
    return codes[item];
}

std::optional<QByteArray> ParamsBlock(const TBluetoothValues& v)
{
    if (v.Name.isEmpty() && v.DualName.isEmpty()) return std::nullopt;
    const auto mode = ModeCode(v.ModeItem);
    const auto check = CheckCode(v.CheckItem);
    if (!mode || !check) return std::nullopt;
    // Converted after the checks, so a bad type text throws only when a name and both radio items
    // are present.
    const int32_t type = EditNumbers::ToInt(v.TypeText);

    // The order of the calls is the layout, and the widths add up to 1 + 20 + 13 + 20 + 1 + 1 = 56
    // bytes.
    TByteWriter w;
    w.U8(*mode)
        .Text(v.Name.isEmpty() ? v.DualName : v.Name, NameBytes)
        .Text(v.Password, PasswordBytes)
        .Text(v.DualName.isEmpty() ? v.Name : v.DualName, NameBytes)
        .U8(*check)
        .U8(uint8_t(type));
    return w.Data();
}

QStringList CommandLines(const QString& memoText)
{
    if (memoText.isEmpty()) return {};
    QString text = memoText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // "A\nB\n" splits into "A", "B" and an empty text; only that last one goes.
    if (text.endsWith(u'\n')) lines.removeLast();
    return lines;
}

std::optional<QString> WorkModeLine(int entry)
{
    if (entry == 0) return QStringLiteral("AT+HSM=2");
    if (entry == 1) return QStringLiteral("AT+HSM=0");
    return std::nullopt;
}

}  // namespace BluetoothBlocks
