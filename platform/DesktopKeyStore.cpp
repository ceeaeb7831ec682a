/*
 * Decides on each call whether the password key comes from the desktop keyring or from the key
 * file. KeysToOpen and KeyToProtect both ask KeyringKeys first, which also tries to move a key
 * from the file into the keyring, and turn to the file when that gives nothing usable. Use records
 * the choice and reports changes; on the file path RememberNoted must follow the file store's
 * call, as it saves the note only if the folder exists.
 */
#include "DesktopKeyStore.h"
#include "PlatformWords.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

bool VerboseNotes = false;

bool Holds(const std::vector<SecretKey>& Keys, const SecretKey& Key)
{
    return std::find(Keys.begin(), Keys.end(), Key) != Keys.end();
}

void Note(const QString& Text)
{
    std::fprintf(stderr, "birchlow: %s\n", Text.toLocal8Bit().constData());
}

}  // namespace

void SetVerboseNotes(bool Verbose)
{
    VerboseNotes = Verbose;
}

DesktopKeyStore::DesktopKeyStore(std::shared_ptr<SecretServiceKeyStore> Keyring, FileKeyStore File)
    : Keyring(std::move(Keyring))
    , File(std::move(File))
{
}

void DesktopKeyStore::Use(Store Now)
{
    Using = Now;
    if (Now == Said)
        return;
    // Tells a keyring lost during this run, which is always reported, from a fallback at the first
    // call, which may stay quiet.
    const Store Before = Said;
    Said = Now;
    if (Now == Store::Keyring) {
        Note(PlatformWords::tr("the password key is kept in the desktop keyring (Secret Service)."));
        return;
    }
    const QString Why = Keyring ? Keyring->Problem() : PlatformWords::tr("no keyring is asked");
    if (Before == Store::Keyring) {
        Note(PlatformWords::tr("the desktop keyring is no longer usable (%1); the password key is kept in %2.")
                 .arg(Why, File.Path()));
        return;
    }
    // The fallback is said at the first run that makes it (no key file yet)
    // and then, for the same reason, only when asked to: a timer's runs stay
    // quiet.
    const QString Text =
        PlatformWords::tr("no desktop keyring is usable (%1); the password key is kept in %2.").arg(Why, File.Path());
    QFile Told(NotedPath());
    // Silence needs all three: no verbose mode, an existing key file and the same text as last
    // time. The text holds the reason and the path, so a change in either is said again.
    if (!VerboseNotes && QFileInfo::exists(File.Path()) && Told.open(QIODevice::ReadOnly) && QString::fromUtf8(Told.read(4096)) == Text)
        return;
    Note(Text);
    ToNote = Text;
}

QString DesktopKeyStore::NotedPath() const
{
    return File.Path() + QStringLiteral(".noted");
}

void DesktopKeyStore::RememberNoted()
{
    // ToNote survives a missing folder or a failed write, so the next call that uses the file
    // tries again.
    if (ToNote.isEmpty() || !QFileInfo(QFileInfo(NotedPath()).absolutePath()).isDir())
        return;
    QSaveFile Told(NotedPath());
    if (Told.open(QIODevice::WriteOnly) && Told.write(ToNote.toUtf8()) >= 0 && Told.commit())
        ToNote.clear();
}

bool DesktopKeyStore::PutIntoKeyring(const SecretKey& Key, std::vector<SecretKey>& Keys)
{
    // Keyring must not be null here. Keys is replaced only after Key has been read back; on
    // failure the caller's list stays as it was.
    if (!Holds(Keys, Key) && Keyring->Add(Key) != SecretServiceKeyStore::Result::Found)
        return false;
    std::vector<SecretKey> Back;
    if (Keyring->Keys(Back) != SecretServiceKeyStore::Result::Found || !Holds(Back, Key))
        return false;
    Keys = std::move(Back);
    return true;
}

std::optional<std::vector<SecretKey>> DesktopKeyStore::KeyringKeys()
{
    if (!Keyring)
        return std::nullopt;
    std::vector<SecretKey> Keys;
    // Only Unavailable counts as no answer; a keyring that answers without any key gives an empty
    // list, not nullopt.
    if (Keyring->Keys(Keys) == SecretServiceKeyStore::Result::Unavailable)
        return std::nullopt;

    // A key from the file moves into the keyring; the file goes only once the
    // keyring gives the key back.
    SecretKey FromFile;
    // The order of the conditions protects the key: removal comes last. If removal fails, the next
    // call finds the key already in the keyring, adds nothing and tries the removal again.
    if (File.Read(FromFile) == FileKeyStore::Result::Found && PutIntoKeyring(FromFile, Keys) && File.Remove())
        Note(PlatformWords::tr("the password key was moved from %1 into the desktop keyring.").arg(File.Path()));
    return Keys;
}

std::vector<SecretKey> DesktopKeyStore::KeysToOpen(KeyFault* Fault)
{
    if (std::optional<std::vector<SecretKey>> Keys = KeyringKeys()) {
        Use(Store::Keyring);
        // A key file the keyring did not take still opens what it protected.
        SecretKey FromFile;
        if (File.Read(FromFile) == FileKeyStore::Result::Found && !Holds(*Keys, FromFile))
            Keys->push_back(FromFile);
        return *Keys;
    }
    Use(Store::File);
    std::vector<SecretKey> Keys = File.KeysToOpen(Fault);
    RememberNoted();
    return Keys;
}

std::optional<SecretKey> DesktopKeyStore::KeyToProtect(KeyFault* Fault)
{
    if (std::optional<std::vector<SecretKey>> Keys = KeyringKeys()) {
        if (!Keys->empty()) {
            Use(Store::Keyring);
            return Keys->front();
        }
        SecretKey Fresh;
        if (SecretKey::MakeRandom(Fresh) && PutIntoKeyring(Fresh, *Keys)) {
            Use(Store::Keyring);
            // Returns the first key of the list read back, which need not be Fresh: if another
            // process added one at the same moment, both can settle on the same key.
            return Keys->front();
        }
        // The keyring answered but took no key: the file, then.
    }
    Use(Store::File);
    std::optional<SecretKey> Key = File.KeyToProtect(Fault);
    RememberNoted();
    return Key;
}

}  // namespace platform
