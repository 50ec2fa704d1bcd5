#include "ParaSettings.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "IntConv.h"
#include "BasicBlocks.h"
#include "SecretStore.h"
#include "UntPara.h"
#include "uDef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <optional>

namespace ParaSettings {

// All keys are read and written under this section. With another name, the values in existing
// files would no longer be found and the defaults would show instead.
const char* const Section = "ParaDefault";

namespace {

using F = TForm;
using R = TRestore;

// Stores the pointer, not a copy, so the text must outlive the table, as a string literal does. An
// empty literal is still a non-null pointer, which lets DefaultText tell an empty text from no
// text at all.
TDefault Text(const char* text)
{
    return TDefault{text, nullptr, 0, 0};
}
// Stores the list's address and the entry number, not the string: DefaultText reads the entry each
// time a default is needed and so follows changes to the list. The list must live as long as the
// table.
TDefault Entry(const QStringList& list, int entry)
{
    return TDefault{nullptr, &list, entry, 0};
}
// Serves the index, check box, radio pair and line count forms. For a check box any number but 0
// means checked; for a radio pair 0 is the first button and 1 the second.
TDefault Number(int n)
{
    return TDefault{nullptr, nullptr, 0, n};
}
// Unused places are null, and Control answers a null name with no widget.
std::array<const char*, 6> One(const char* name)
{
    return {name, nullptr, nullptr, nullptr, nullptr, nullptr};
}
// The order counts: the first button stands for the stored value 0, the second for 1. Swapping the
// names would reverse the meaning of files already written.
std::array<const char*, 6> Two(const char* first, const char* second)
{
    return {first, second, nullptr, nullptr, nullptr, nullptr};
}

// The property of a radio pair's first button that keeps the value read at
// the last show, written back when neither button is checked.
const char* const StoredChoice = "paraStoredChoice";

// The properties of a password field: the value the file held at the last
// show, and whether it was a protected value that did not open.
const char* const StoredSecret = "paraStoredSecret";
const char* const Unopened = "paraUnopened";

// The window's text for a refused key file, the file's path in it.
QString RefusedKeyText(const QString& keyFile)
{
    return uDef::FormatMessage(uDef::sMsg29, {keyFile});
}

QString Name(const char* name)
{
    return QString::fromLatin1(name);
}

template <class T>
T* Control(QWidget* window, const char* name)
{
    // findChild searches nested children too and matches both object name and type, so a widget of
    // another type counts as not found. The compiler cannot notice a control renamed in the form;
    // its row is then no longer loaded or saved in full.
    return name ? window->findChild<T*>(Name(name)) : nullptr;
}

// ---- list controls ----------------------------------------------------------

// Chooses the first entry whose text equals text without regard to case.
// When none does: with fallback entry 0, else no entry and the edit shows
// the stored text (a typed value survives the next close).
void RestoreByText(QComboBox* box, const QString& text, bool fallback)
{
    // MatchFixedString compares the whole text and ignores case, so a stored "0x0a" finds an entry
    // "0X0A", while "0X0" does not.
    const int i = box->findText(text, Qt::MatchFixedString);
    if (i >= 0) {
        SetItemIndex(box, i);
    } else if (fallback && box->count() > 0) {
        SetItemIndex(box, 0);
    } else {
        // The index is cleared before the text is set, because choosing no entry also empties the
        // edit field. In the other order the stored text would be lost.
        box->setCurrentIndex(-1);
        if (box->isEditable()) box->setEditText(text);
    }
}

// ---- spin boxes -------------------------------------------------------------

// Keeps an emptied spin box empty when it loses focus or Enter is pressed,
// where the box would put its last value back: the box then shows what a
// button reading it sends (an empty text gives the button's fallback).
const char* const KeepsEmpty = "paraKeepsEmpty";

// An event filter for one spin box, installed by SetSpinText with the box as its parent. It lets
// the box do its normal work on leaving and then undoes only the refilled text. FInside marks the
// time in which the event is being sent a second time.
class TKeepEmpty : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* box = qobject_cast<QSpinBox*>(watched);
        // sendEvent below passes through the installed filters again. Without this flag the same
        // event would come back here and be sent on without end.
        if (!box || FInside) return false;
        bool leaving = e->type() == QEvent::FocusOut;
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            leaving = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        // The text is tested before the box sees the event, since afterwards the old value would
        // be back. Any other event, or a box with text in it, takes the normal way.
        if (!leaving || !box->cleanText().isEmpty()) return false;
        // The box handles the event as always (editing finished), then
        // shows the empty text again.
        FInside = true;
        QCoreApplication::sendEvent(box, e);
        FInside = false;
        box->clear();
        // The box has already had the event through sendEvent; returning true keeps it from being
        // delivered a second time.
        return true;
    }

private:
    bool FInside = false;
};

// A spin box shows the stored digits; an empty (or non-numeric) text leaves
// it empty, and it stays empty when it loses focus, so that a button reading
// it takes its fallback.
void SetSpinText(QSpinBox* box, const QString& text)
{
    // Each Load comes through here again, so the property marks a box that already has its filter;
    // otherwise filters would pile up. The box owns the filter as its parent and deletes it.
    if (!box->property(KeepsEmpty).toBool()) {
        box->installEventFilter(new TKeepEmpty(box));
        box->setProperty(KeepsEmpty, true);
    }
    const QString digits = ParaBlocks::AsciiDigits(text).trimmed();
    int32_t value = 0;
    // "600" sets 600, while "" or "abc" leaves the box empty instead of showing 0. setValue limits
    // the number to the range of the box, so a stored value beyond it shows as the nearest limit.
    if (!digits.isEmpty() && TryStrToInt(digits, value)) {
        box->setValue(value);
    } else {
        box->clear();
    }
}

QString SpinText(const QSpinBox* box)
{
    // cleanText is empty for an emptied box, so Save writes an empty value and the next Load
    // leaves the box empty again. value() would turn that into a number.
    return ParaBlocks::AsciiDigits(box->cleanText());
}

// ---- generic text controls --------------------------------------------------

QString ControlText(QWidget* w)
{
    // The casts try each supported kind in turn; a widget of another kind reads as empty text.
    if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(w)) return SpinText(spin);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return QString();
}

// The counterpart of ControlText. The restore mode matters only for combo boxes; spin boxes and
// line edits take the text directly.
void SetControlText(QWidget* w, const QString& text, TRestore restore)
{
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        // Puts the text into the edit field without looking for an entry, which Qt does only for
        // an editable box. The other modes choose an entry, and only ByTextFallback falls back to
        // the first one.
        if (restore == R::Text) box->setEditText(text);
        else RestoreByText(box, text, restore == R::ByTextFallback);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        SetSpinText(spin, text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    }
}

// A widget that is neither a combo box nor a radio group gives -1, Qt's usual index for no
// selection.
int ControlIndex(QWidget* w)
{
    if (auto* box = qobject_cast<QComboBox*>(w)) return ItemIndex(box);
    if (auto* group = qobject_cast<TRadioGroup*>(w)) return group->itemIndex();
    return -1;
}

void SetControlIndex(QWidget* w, int index)
{
    if (auto* box = qobject_cast<QComboBox*>(w)) SetItemIndex(box, index);
    else if (auto* group = qobject_cast<TRadioGroup*>(w)) group->setItemIndex(index);
}

// ---- per form ---------------------------------------------------------------

void LoadKey(QWidget* window, const TIniFile& ini, const TKey& k, TSecretStore& secrets, TLoadReport& report)
{
    const QString section = Name(Section);
    const QString key = Name(k.Key);
    QWidget* control = Control<QWidget>(window, k.Controls[0]);
    if (!control) return;

    switch (k.Form) {
    case F::Text:
        SetControlText(control, ini.ReadString(section, key, DefaultText(k)), k.Restore);
        break;
    case F::ListIndex:
        SetControlIndex(control, ini.ReadInteger(section, key, k.Default.Number));
        break;
    case F::Boolean:
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(ini.ReadBool(section, key, k.Default.Number != 0));
        break;
    case F::RadioPair: {
        auto* first = qobject_cast<QRadioButton*>(control);
        auto* second = Control<QRadioButton>(window, k.Controls[1]);
        if (!first || !second) break;
        const int v = ini.ReadInteger(section, key, k.Default.Number);
        first->setProperty(StoredChoice, v);
        if (v == 0) first->setChecked(true);
        else if (v == 1) second->setChecked(true);
        break;
    }
    case F::Password: {
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (!edit) break;
        const QString stored = ini.ReadString(section, key, QString());
        edit->setProperty(StoredSecret, stored);
        edit->setProperty(Unopened, false);
        // A plain value from an older file is used as it stands.
        if (!TSecretStore::IsProtected(stored)) {
            edit->setText(stored);
            break;
        }
        const std::optional<QString> plain = secrets.Unprotect(stored);
        edit->setText(plain.value_or(QString()));
        // Another user's key, a damaged value or key: the field stays empty
        // and the file keeps the value until a new password is typed.
        if (!plain) {
            edit->setProperty(Unopened, true);
            report.PasswordsUnopened = true;
            if (secrets.KeyRefused()) report.RefusedKey = secrets.KeyFilePath();
        }
        break;
    }
    case F::LineCount: {
        auto* memo = qobject_cast<QPlainTextEdit*>(control);
        if (!memo) break;
        // Line i comes from its key, an empty line when the key is missing
        // (a hand-edited file may skip some). The count is bounded: a damaged
        // count cannot keep the window busy.
        const int count = std::min(ini.ReadInteger(section, key, k.Default.Number), MaxCommandLines);
        const QString stem = Name(k.LineKey);
        QStringList lines;
        for (int i = 1; i <= count; ++i) lines << ini.ReadString(section, stem + QString::number(i), QString());
        memo->setPlainText(MemoText(lines));
        break;
    }
    case F::Mac: {
        const auto parts = SplitMac(ini.ReadString(section, key, DefaultText(k)));
        for (size_t i = 0; i < parts.size(); ++i)
            if (auto* edit = Control<QLineEdit>(window, k.Controls[i])) edit->setText(parts[i]);
        break;
    }
    }
}

// Returns false when a password could not be protected (it is stored empty).
bool SaveKey(QWidget* window, TIniFile& ini, const TKey& k, TSecretStore& secrets, QString& error)
{
    const QString section = Name(Section);
    const QString key = Name(k.Key);
    QWidget* control = Control<QWidget>(window, k.Controls[0]);
    if (!control) return true;

    switch (k.Form) {
    case F::Text:
        ini.WriteString(section, key, ControlText(control));
        break;
    case F::ListIndex:
        ini.WriteInteger(section, key, ControlIndex(control));
        break;
    case F::Boolean:
        if (auto* box = qobject_cast<QCheckBox*>(control)) ini.WriteBool(section, key, box->isChecked());
        break;
    case F::RadioPair: {
        auto* first = qobject_cast<QRadioButton*>(control);
        auto* second = Control<QRadioButton>(window, k.Controls[1]);
        if (!first || !second) break;
        int v;
        if (first->isChecked()) v = 0;
        else if (second->isChecked()) v = 1;
        else {
            // Neither checked: only a stored value other than 0 and 1 does
            // that, and it is kept (for the serial number: no automatic step).
            bool ok = false;
            v = first->property(StoredChoice).toInt(&ok);
            if (!ok) v = k.Default.Number;
        }
        ini.WriteInteger(section, key, v);
        break;
    }
    case F::Password: {
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (!edit) break;
        // What the file held at the show; a protected value that did not
        // open stays as it is while its field is left empty.
        const QVariant before = edit->property(StoredSecret);
        const QString kept = before.isValid() && TSecretStore::IsProtected(before.toString()) ? before.toString() : QString();
        if (edit->property(Unopened).toBool() && edit->text().isEmpty()) {
            ini.WriteString(section, key, kept);
            break;
        }
        QString stored;
        bool ok = true;
        try {
            stored = secrets.Protect(edit->text());
        } catch (const ESecretStoreError& e) {
            // Never in the clear: without a key a new password is not kept,
            // and a protected value of the file stays.
            error = secrets.KeyRefused() ? RefusedKeyText(secrets.KeyFilePath()) : e.Message();
            stored = kept;
            ok = false;
        }
        ini.WriteString(section, key, stored);
        return ok;
    }
    case F::LineCount: {
        auto* memo = qobject_cast<QPlainTextEdit*>(control);
        if (!memo) break;
        const QStringList lines = MemoLines(memo->toPlainText());
        ini.WriteInteger(section, key, static_cast<int>(lines.size()));
        const QString stem = Name(k.LineKey);
        for (int i = 0; i < lines.size(); ++i) ini.WriteString(section, stem + QString::number(i + 1), lines[i]);
        break;
    }
    case F::Mac: {
        std::array<QString, 6> parts;
        for (size_t i = 0; i < parts.size(); ++i)
            if (auto* edit = Control<QLineEdit>(window, k.Controls[i])) parts[i] = edit->text();
        ini.WriteString(section, key, JoinMac(parts));
        break;
    }
    }
    return true;
}

}  // namespace

// Built on the first call and shared from then on. A control name must equal the object name in
// the form, and the form must suit the kind of control, or the casts in LoadKey and SaveKey skip
// the row. The rows are handled from top to bottom, so where two rows name the same control and
// key, the later one has the last word.
const std::vector<TKey>& Keys()
{
    using namespace uDef;
    // clang-format off
    static const std::vector<TKey> keys = {
        // Basic page.
        {"BaudRate",           F::Text,      Text("9600"),                      One("cbb_BauRate"),         R::ByTextNoFallback},
        {"CodePage",           F::Text,      Text("CP437:USA/Standard Europe"), One("cbb_Codepage"),        R::ByTextNoFallback},
        {"FontValue",          F::Text,      Text("12x24"),                     One("cbb_FontValue"),       R::ByTextNoFallback},
        {"Dark",               F::Text,      Entry(sDarkDescription, 1),        One("cbb_Dark"),            R::ByTextFallback},
        {"ForcePaper",         F::Text,      Text("0X0A"),                      One("cbb_Forcepaper"),      R::ByTextNoFallback},
        {"buzzer",             F::Boolean,   Number(1),                         One("chk_buzzer"),          R::Checked},
        {"Drawer",             F::Boolean,   Number(0),                         One("chk_Drawer"),          R::Checked},
        {"CutPaper",           F::Boolean,   Number(1),                         One("chk_CutPaper"),        R::Checked},
        {"AutoprintLast",      F::Boolean,   Number(0),                         One("chk_AutoprintLast"),   R::Checked},
        {"sleepTime",          F::Text,      Text("600"),                       One("edt_sleepTime"),       R::Text},
        {"poweroffTime",       F::Text,      Text("7200"),                      One("edt_poweroffTime"),    R::Text},
        // Bluetooth page.
        {"BlueToolthName",     F::Text,      Text(""),                          One("edt_lyName"),          R::Text},
        {"MulBlueToolthName",  F::Text,      Text(""),                          One("edt_smlyName"),        R::Text},
        {"BlueToolthPsw",      F::Password,  Text(""),                          One("edt_lyPsw"),           R::Text},
        {"BlueToolthType",     F::Text,      Text("1"),                         One("edt_lyType"),          R::Text},
        {"BlueToolthMode",     F::ListIndex, Number(1),                         One("rg_lyMode"),           R::ByIndex},
        {"BlueToolthCheck",    F::ListIndex, Number(0),                         One("rg_lyPswcheck"),       R::ByIndex},
        {"BlueToolthWorkMode", F::Text,      Entry(sBlueToolthWorkMode, 1),     One("cbb_lyWorkMode"),      R::ByTextFallback},
        {"blueCmdCount",       F::LineCount, Number(0),                         One("mmo_1"),               R::Lines, "BlueToolthCmd"},
        // Wi-Fi page.
        {"NetworkName",        F::Text,      Text(""),                          One("edt_GuangboName"),     R::Text},
        {"NetworkPsw",         F::Password,  Text(""),                          One("edt_APPsw"),           R::Text},
        {"SSID",               F::Text,      Text(""),                          One("edt_SSID"),            R::Text},
        {"StaModePsw",         F::Password,  Text(""),                          One("edt_StaModePsw"),      R::Text},
        {"IpType",             F::RadioPair, Number(1),                         Two("rb_AutoIp", "rb_StaticIP"), R::Radio},
        {"IPaddress",          F::Text,      Text("192.168.1.87"),              One("edt_IPaddress"),       R::Text},
        {"Maskaddress",        F::Text,      Text("255.255.255.0"),             One("edt_Mask"),            R::Text},
        {"Gatewayaddress",     F::Text,      Text("192.168.1.1"),               One("edt_Gateway"),         R::Text},
        {"Port",               F::Text,      Text("9100"),                      One("edt_Port"),            R::Text},
        // Ethernet page.
        {"NetIPAddress",       F::Text,      Text("192.168.1.87"),              One("edt_NetIPAddress"),    R::Text},
        {"NetWorkPort",        F::Text,      Text("1345678"),                   One("edt_NetWorkPort"),     R::Text},
        // Infrared page.
        {"InfraredType",       F::RadioPair, Number(1),                         Two("rb_notInfrared", "rb_Infrared"), R::Radio},
        {"InfraredBaurate",    F::Text,      Text("9600"),                      One("cbb_InfraredBaurate"), R::ByTextNoFallback},
        {"irdaProtecl",        F::Text,      Entry(sIrdaProtecl, 0),            One("cbb_irdaProtecl"),     R::ByTextFallback},
        // Download page.
        {"PrgFile",            F::Text,      Text(""),                          One("edt_Prgfile"),         R::Text},
        {"FontFile",           F::Text,      Text(""),                          One("edt_FontFile"),        R::Text},
        {"FontAddress",        F::Text,      Text(""),                          One("edt_FontAddress"),     R::Text},
        {"StartAddress",       F::Text,      Text(""),                          One("edt_StartAddress"),    R::Text},
        {"ReadLength",         F::Text,      Text(""),                          One("edt_ReadLength"),      R::Text},
        // Product page (with two lists of the basic page).
        {"DeviceName",         F::Text,      Text(""),                          One("edt_DeviceName"),      R::Text},
        {"DeviceSerialNo",     F::Text,      Text(""),                          One("edt_DeviceSerialNo"),  R::Text},
        {"UsbDeviceTpe",       F::Text,      Entry(sUsbDeviceType, 1),          One("cbb_UsbDeviceTpe"),    R::ByTextFallback},
        {"PrinterOrder",       F::Text,      Entry(sPrinterOrder, 1),           One("cbb_PrinterOrder"),    R::ByTextFallback},
        {"PaperType",          F::Text,      Entry(sPaperType, 1),              One("cbb_PaperType"),       R::ByTextFallback},
        {"CutPaperType",       F::Text,      Entry(sCutPaperType, 1),           One("cbb_CutPaperType"),    R::ByTextFallback},
        {"Flowcontrol",        F::Text,      Entry(sFlowControl, 1),            One("cbb_Flowcontrol"),     R::ByTextFallback},
        {"RptTime",            F::Text,      Text("30"),                        One("edt_RptTime"),         R::Text},
        {"calculate",          F::RadioPair, Number(1),                         Two("rb_Minus", "rb_Plus"), R::Radio},
        {"WaitTime",           F::Text,      Text("5"),                         One("edt_WaitTime"),        R::Text},
        {"BluetoothSEEK",      F::Text,      Entry(sBluetoothSeek, 1),          One("Cbx_Bluetooth"),       R::ByTextFallback},
        {"PaperSizeType",      F::Text,      Entry(sPaperSizeType, 1),          One("cbb_PaperSize"),       R::ByTextFallback},
        // Black-mark page.
        {"Blacklookdistance",  F::Text,      Text("400"),                       One("edt__Black_look_distance"), R::Text},
        {"Blackwidth",         F::Text,      Text("40"),                        One("edt__Black_width"),    R::Text},
        {"Cutteroptocoupler",  F::Text,      Text("5"),                         One("edt_cutter_optocoupler"), R::Text},
        {"Printeropto",        F::Text,      Text("5"),                         One("edt_2"),               R::Text},
        // Ethernet page. Keys ignore case: this is NetIPAddress again, read
        // and written a second time with the same value (one line in the file).
        {"NetIPaddress",       F::Text,      Text("192.168.1.87"),              One("edt_NetIPAddress"),    R::Text},
        {"Subnetmask",         F::Text,      Text("255.255.255.0"),             One("edt_Subnetmask"),      R::Text},
        {"gatewayt",           F::Text,      Text("192.168.1.1"),               One("edt_gatewayt"),        R::Text},
        {"MAC",                F::Mac,       Text("ABCD65666768"),
             {"Edit3", "Edit5", "edt_macaddo", "edt_macaddt", "edt_macaddfr", "edt_macaddfor"},             R::Mac},
        {"Netport",            F::Text,      Text("9100"),                      One("edt_Netport"),         R::Text},
        // Product and other pages: lists by index.
        {"LCDDark",            F::ListIndex, Number(0),                         One("cbb_LcdDark"),         R::ByIndex},
        {"FeedSwitch",         F::ListIndex, Number(0),                         One("cbb_1"),               R::ByIndex},
        {"ProtocolType",       F::ListIndex, Number(0),                         One("cbb_ProtocolType"),    R::ByIndex},
        {"PaperDetect",        F::ListIndex, Number(0),                         One("cbb_2"),               R::ByIndex},
    };
    // clang-format on
    return keys;
}

// The order of the tests matters: a number default has neither list nor text and is reached last.
// Text("") has a non-null pointer and gives an empty string, not "0". An entry number beyond the
// end of the list gives an empty string as well, because value() checks the range.
QString DefaultText(const TKey& key)
{
    if (key.Default.List) return key.Default.List->value(key.Default.ListEntry);
    if (key.Default.Text) return QString::fromUtf8(key.Default.Text);
    return QString::number(key.Default.Number);
}

TLoadReport Load(QWidget* window, const QString& fileName, TSecretStore& secrets)
{
    const TIniFile ini(fileName);
    TLoadReport report;
    for (const TKey& k : Keys()) LoadKey(window, ini, k, secrets, report);
    return report;
}

QString TLoadReport::Message() const
{
    QStringList parts;
    if (!RefusedKey.isEmpty()) parts << RefusedKeyText(RefusedKey);
    if (PasswordsUnopened) parts << uDef::Get(uDef::sMsg28);
    return parts.join(u'\n');
}

void Save(QWidget* window, const QString& fileName, TSecretStore& secrets)
{
    TIniFile ini(fileName);
    // One save for the whole section: the file is locked and read afresh,
    // every key goes into its lines, and the file is replaced once.
    ini.BeginUpdate();
    QString error;
    for (const TKey& k : Keys()) SaveKey(window, ini, k, secrets, error);
    ini.UpdateFile();
    if (error.isEmpty()) return;
    if (secrets.KeyRefused()) throw ESecretStoreError(error);
    throw ESecretStoreError(uDef::FormatMessage(uDef::sMsg30, {error}));
}

// Splits a memo's text so that a final line break ends the last line instead of starting another.
// "A\nB" and "A\nB\n" both give two lines, and an empty text gives none.
QStringList MemoLines(const QString& text)
{
    if (text.isEmpty()) return {};
    QString t = text;
    // The pairs are replaced before single carriage returns. In the other order "\r\n" would
    // become two line breaks and add a blank line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // split leaves an empty piece after a final break. Only that one is removed, so "A\n\n" keeps
    // its blank second line.
    if (t.endsWith(u'\n')) lines.removeLast();
    return lines;
}

// The counterpart of MemoLines: splitting the result gives the same list again, as long as no line
// holds a break itself.
QString MemoText(const QStringList& lines)
{
    // The entries "A" and "" join to "A\n", which MemoLines would read as one line. The added
    // break makes it "A\n\n", which reads as two.
    QString text = lines.join(u'\n');
    // A last line that is empty needs its own line break to count.
    if (!lines.isEmpty() && lines.last().isEmpty()) text += u'\n';
    return text;
}

// Joins the six parts without separators. A single digit gets a leading zero, "5" becoming "05",
// because SplitMac cuts at fixed places and one short part would shift all that follow.
QString JoinMac(const std::array<QString, 6>& parts)
{
    QString out;
    for (const QString& p : parts) out += p.size() == 1 ? QStringLiteral("0") + p : p;
    return out;
}

// Cuts two characters for each part: "ABCD65666768" gives AB, CD, 65, 66, 67 and 68. The
// characters are not checked. Past the end of a short text mid gives an empty string, so "ABCD"
// fills two parts and leaves four empty; anything after the twelfth character is ignored.
std::array<QString, 6> SplitMac(const QString& stored)
{
    std::array<QString, 6> parts;
    for (size_t i = 0; i < parts.size(); ++i) parts[i] = stored.mid(static_cast<int>(2 * i), 2);
    return parts;
}

}  // namespace ParaSettings
