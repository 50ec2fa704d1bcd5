// Protected passwords: any stored text opened with the user's key gives no
// password, or the password of a value that was sealed with that key; never
// a crash. The texts are made from the input alone, or from a value sealed
// with the key or with another key, changed where the input says; a last
// kind of input is a key file of any bytes, with which the sealed values
// open only when it holds the key itself.
#include "FuzzInput.h"
#include "FuzzText.h"
#include "SecretStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

struct TWorld {
    QTemporaryDir Dir;
    std::unique_ptr<TSecretStore> Mine;
    QByteArray Key;               // the bytes of Mine's key file
    std::vector<QString> Sealed;  // sealed with Mine, password Plain[i]
    std::vector<QString> Plain;
    std::vector<QString> Foreign;  // sealed with another key
    QString SpareFolder;           // a key file from the input
};

[[noreturn]] void Broken(const char* what, const QString& stored)
{
    FuzzFail(what, stored.left(200));
}

TWorld& World()
{
    static TWorld* world = [] {
        auto* w = new TWorld;
        if (!w->Dir.isValid()) FuzzFail("no temporary folder");
        w->Mine = std::make_unique<TSecretStore>(w->Dir.filePath(QStringLiteral("mine")));
        TSecretStore other(w->Dir.filePath(QStringLiteral("other")));
        const QString passwords[] = {QStringLiteral("1"), QStringLiteral("bt-1234"), QStringLiteral("密码ÄÖ;=#"),
                                     QString(120, u'z')};
        for (const QString& p : passwords) {
            w->Plain.push_back(p);
            w->Sealed.push_back(w->Mine->Protect(p));
            w->Foreign.push_back(other.Protect(QStringLiteral("foreign ") + p));
        }
        for (size_t i = 0; i < w->Sealed.size(); ++i)
            if (w->Mine->Unprotect(w->Sealed[i]) != w->Plain[i]) Broken("a sealed value does not open:", w->Sealed[i]);
        QFile key(w->Mine->KeyFilePath());
        if (!key.open(QIODevice::ReadOnly)) FuzzFail("no key file");
        w->Key = key.readAll();
        w->SpareFolder = w->Dir.filePath(QStringLiteral("spare"));
        QDir().mkpath(w->SpareFolder);
        return w;
    }();
    return *world;
}

// A stored text changed by the input's edits: each is a position, an
// operation and a character.
QString Edited(QString text, TFuzzInput& in)
{
    while (!in.Empty()) {
        const int at = text.isEmpty() ? 0 : in.Byte() % (text.size() + 1);
        const uint8_t op = in.Byte();
        const QChar c = QChar(char16_t(in.Byte()) | char16_t((op & 0x80) ? 0x100 : 0));
        switch (op % 4) {
        case 0:
            if (at < text.size()) text[at] = c;
            break;
        case 1: text.insert(at, c); break;
        case 2: text.remove(at, 1); break;
        default: text.truncate(at); break;
        }
    }
    return text;
}

// A password that came out must be one that was sealed with the key.
void CheckOpened(const TWorld& world, const QString& stored, const std::optional<QString>& opened)
{
    if (!opened) return;
    for (const QString& p : world.Plain)
        if (*opened == p) return;
    Broken("a text not sealed with the key opened:", stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWorld& world = World();
    TFuzzInput in(data, size);
    const uint8_t kind = in.Byte();
    const size_t pick = in.Byte() % world.Sealed.size();
    switch (kind % 5) {
    case 0: {  // any text, as UTF-8 or as raw UTF-16
        const QString stored = FuzzText(in.Rest(), kind & 0x80);
        CheckOpened(world, stored, world.Mine->Unprotect(stored));
        break;
    }
    case 1: {  // any text behind the marker
        const QString stored = QLatin1String(TSecretStore::Marker) + FuzzText(in.Rest(), kind & 0x80);
        CheckOpened(world, stored, world.Mine->Unprotect(stored));
        break;
    }
    case 2: {  // a value of the key, changed
        const QString stored = Edited(world.Sealed[pick], in);
        CheckOpened(world, stored, world.Mine->Unprotect(stored));
        break;
    }
    case 3: {  // a value of another key, changed
        const QString stored = Edited(world.Foreign[pick], in);
        CheckOpened(world, stored, world.Mine->Unprotect(stored));
        break;
    }
    default: {  // a key file of any bytes
        const QByteArray bytes = in.Rest();
        const QString keyFile = world.SpareFolder + QStringLiteral("/secret.key");
        {
            QFile f(keyFile);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
        }
        ::chmod(QFile::encodeName(keyFile).constData(), 0600);
        TSecretStore spare(world.SpareFolder);
        const std::optional<QString> opened = spare.Unprotect(world.Sealed[pick]);
        if (opened && (bytes != world.Key || *opened != world.Plain[pick]))
            Broken("a key file that is not the key opened:", world.Sealed[pick]);
        break;
    }
    }
    return 0;
}
