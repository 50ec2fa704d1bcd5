#pragma once
// Protection of the passwords that the settings file remembers. A value is
// sealed with a secret key that belongs to the current user and is written
// as text: the marker "enc1:" followed by the base64 of nonce and sealed
// bytes (libsodium's secret box). The key is 32 random bytes in the file
// "secret.key" of the per-user configuration folder, made on first use
// (created exclusively, mode 0600). It never lives in the program folder, so
// a copied program folder or settings file does not carry it. A key file
// that belongs to another user or that others may access is refused.
#include "Exceptions.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The key cannot be made or read, so nothing can be protected.
class ESecretStoreError : public Exception {
public:
    using Exception::Exception;
};

class TSecretStore {
public:
    // keyFolder: where the key file lives; empty for the per-user
    // configuration folder (DefaultKeyFolder()).
    explicit TSecretStore(const QString& keyFolder = QString());
    ~TSecretStore();
    TSecretStore(const TSecretStore&) = delete;
    TSecretStore& operator=(const TSecretStore&) = delete;

    // $XDG_CONFIG_HOME/lumetra-setting-tool/ (~/.config/... when unset);
    // ends with '/'.
    static QString DefaultKeyFolder();
    static constexpr const char* KeyFileName = "secret.key";
    static constexpr const char* Marker = "enc1:";

    QString KeyFolder() const { return FFolder; }
    QString KeyFilePath() const;

    // True when a stored value carries the marker of a protected value.
    static bool IsProtected(const QString& stored);

    // The stored form of a password: empty for an empty one, else the
    // marker and the sealed text. Makes the key when there is none yet.
    // Raises ESecretStoreError when the key cannot be made or read.
    QString Protect(const QString& plain);

    // The password behind a protected value; nullopt when it does not open
    // (another user's key, a damaged value, no key at all). Never makes a key.
    std::optional<QString> Unprotect(const QString& stored);

    // The last attempt to load the key found a key file that another user
    // owns or that others may read or write: it was not used (nor replaced).
    bool KeyRefused() const { return FRefused; }

private:
    // Loads the key; with create, makes it when the file does not exist.
    // Returns false (and sets FError) when there is no usable key.
    bool LoadKey(bool create);

    QString FFolder;
    unsigned char* FKey = nullptr;  // guarded sodium memory, 32 bytes
    QString FError;
    bool FRefused = false;
};
