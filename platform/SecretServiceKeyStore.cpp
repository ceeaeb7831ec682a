// libsecret before any Qt header: GLib uses names ("signals") that Qt
// defines as macros.
#include <libsecret/secret.h>
#include "PlatformWords.h"

#include "SecretServiceKeyStore.h"

#include <QByteArray>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

const SecretSchema KeySchema = {
    "org.birchlow.PasswordKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr char Application[] = "birchlow";
constexpr char Label[] = "Birchlow password key";
// After a cancel, how long a call may take to notice it before it is left behind.
constexpr std::chrono::milliseconds CancelGrace{1000};

using Result = SecretServiceKeyStore::Result;

// One call into the keyring, run on a thread of its own so that the caller
// can stop waiting. The thread owns a share of it and may outlive the wait.
struct Call {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    GCancellable* Cancel = g_cancellable_new();
    Result Outcome = Result::Unavailable;
    QString Problem;
    std::vector<std::pair<std::pair<guint64, QByteArray>, SecretKey>> Found;  // ((created, path), key)

    ~Call() { g_object_unref(Cancel); }
};

template <class T>
struct Unref {
    void operator()(T* Object) const { g_object_unref(Object); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

struct ErrorHolder {
    GError* Error = nullptr;
    ~ErrorHolder() { g_clear_error(&Error); }
    QString Text() const { return Error != nullptr ? QString::fromUtf8(Error->message) : PlatformWords::tr("no answer"); }
};

struct AttributesHolder {
    GHashTable* Table = secret_attributes_build(&KeySchema, "application", Application, nullptr);
    ~AttributesHolder() { g_hash_table_unref(Table); }
};

// The keyring service on the session bus, or null with Problem set. The bus
// connection never ends the program when the bus goes away.
GPtr<SecretService> OpenService(Call& C)
{
    ErrorHolder E;
    GPtr<GDBusConnection> Bus(g_bus_get_sync(G_BUS_TYPE_SESSION, C.Cancel, &E.Error));
    if (!Bus) {
        C.Problem = PlatformWords::tr("no session bus: ") + E.Text();
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(Bus.get(), FALSE);
    GPtr<SecretService> Service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, C.Cancel, &E.Error));
    if (!Service)
        C.Problem = PlatformWords::tr("no keyring service: ") + E.Text();
    return Service;
}

void ReadKeys(Call& C)
{
    const GPtr<SecretService> Service = OpenService(C);
    if (!Service)
        return;
    ErrorHolder E;
    AttributesHolder Attributes;
    GList* Items = secret_service_search_sync(Service.get(), &KeySchema, Attributes.Table,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              C.Cancel, &E.Error);
    if (E.Error != nullptr) {
        C.Problem = PlatformWords::tr("the keyring did not search: ") + E.Text();
        return;
    }
    bool Locked = false;
    for (GList* Node = Items; Node != nullptr; Node = Node->next) {
        auto* Item = static_cast<SecretItem*>(Node->data);
        if (secret_item_get_locked(Item)) {
            Locked = true;
            continue;
        }
        SecretValue* Value = secret_item_get_secret(Item);
        if (Value == nullptr)
            continue;
        gsize Length = 0;
        const gchar* Text = secret_value_get(Value, &Length);
        const std::optional<SecretKey> Key =
            SecretKey::FromText(QString::fromLatin1(Text, static_cast<qsizetype>(Length)));
        secret_value_unref(Value);
        if (!Key)
            continue;  // not a key: left alone
        const QByteArray Path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(Item));
        C.Found.push_back({{secret_item_get_created(Item), Path}, *Key});
    }
    g_list_free_full(Items, g_object_unref);
    if (C.Found.empty()) {
        // Nothing found may only mean nothing unlocked: a locked keyring is no keyring.
        GPtr<SecretCollection> Default(secret_collection_for_alias_sync(
            Service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, C.Cancel, &E.Error));
        if (!Default) {
            C.Problem = PlatformWords::tr("no default keyring: ") + E.Text();
            return;
        }
        if (Locked || secret_collection_get_locked(Default.get())) {
            C.Problem = PlatformWords::tr("the keyring is locked");
            return;
        }
    }
    std::sort(C.Found.begin(), C.Found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    C.Outcome = C.Found.empty() ? Result::Missing : Result::Found;
}

void AddKey(Call& C, const QString& Text)
{
    const GPtr<SecretService> Service = OpenService(C);
    if (!Service)
        return;
    ErrorHolder E;
    GPtr<SecretCollection> Collection(secret_collection_for_alias_sync(
        Service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, C.Cancel, &E.Error));
    if (!Collection) {
        C.Problem = PlatformWords::tr("no default keyring: ") + E.Text();
        return;
    }
    if (secret_collection_get_locked(Collection.get())) {
        C.Problem = PlatformWords::tr("the keyring is locked");
        return;
    }
    QByteArray Latin = Text.toLatin1();
    SecretValue* Value = secret_value_new(Latin.constData(), Latin.size(), "text/plain");
    std::fill(Latin.begin(), Latin.end(), '\0');
    AttributesHolder Attributes;
    GPtr<SecretItem> Item(secret_item_create_sync(Collection.get(), &KeySchema, Attributes.Table, Label, Value,
                                                  SECRET_ITEM_CREATE_NONE, C.Cancel, &E.Error));
    secret_value_unref(Value);
    if (!Item) {
        C.Problem = PlatformWords::tr("the keyring did not take the key: ") + E.Text();
        return;
    }
    C.Outcome = Result::Found;
}

// Runs Work on its own thread and waits at most Limit for it; then cancels it
// and waits a moment more. False when it did not finish.
bool RunLimited(const std::shared_ptr<Call>& C, std::function<void(Call&)> Work, std::chrono::milliseconds Limit)
{
    std::thread([C, Work = std::move(Work)] {
        Work(*C);
        std::lock_guard<std::mutex> Guard(C->Lock);
        C->Done = true;
        C->Finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> Guard(C->Lock);
    if (C->Finished.wait_for(Guard, Limit, [&] { return C->Done; }))
        return true;
    g_cancellable_cancel(C->Cancel);
    C->Finished.wait_for(Guard, CancelGrace, [&] { return C->Done; });
    return false;
}

// Runs Work on the keyring within Limit. Null when there is no keyring to ask
// or it did not answer in time (GivenUp then stays set; Problem says why);
// the finished call otherwise, its problem noted.
std::shared_ptr<Call> AskKeyring(bool& GivenUp, QString& Problem, std::chrono::milliseconds Limit,
                                 std::function<void(Call&)> Work)
{
    if (GivenUp)
        return nullptr;
    if (!SecretServiceKeyStore::SessionBusNamed()) {
        Problem = PlatformWords::tr("no session bus");
        return nullptr;
    }
    const auto C = std::make_shared<Call>();
    if (!RunLimited(C, std::move(Work), Limit)) {
        GivenUp = true;
        Problem = PlatformWords::tr("the keyring did not answer within %1 ms").arg(Limit.count());
        return nullptr;
    }
    Problem = C->Problem;
    return C;
}

}  // namespace

SecretServiceKeyStore::SecretServiceKeyStore(std::chrono::milliseconds TimeLimit)
    : Limit(TimeLimit)
{
}

bool SecretServiceKeyStore::SessionBusNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // The same place the bus library looks next; after that it would start a bus.
    const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
    if (Runtime.isEmpty())
        return false;
    struct stat Info {};
    return ::stat((Runtime + "/bus").constData(), &Info) == 0 && S_ISSOCK(Info.st_mode);
}

SecretServiceKeyStore::Result SecretServiceKeyStore::Keys(std::vector<SecretKey>& Out)
{
    Out.clear();
    const auto C = AskKeyring(GivenUp, LastProblem, Limit, ReadKeys);
    if (!C)
        return Result::Unavailable;
    for (const auto& Entry : C->Found)
        Out.push_back(Entry.second);
    return C->Outcome;
}

SecretServiceKeyStore::Result SecretServiceKeyStore::Add(const SecretKey& Key)
{
    const QString Text = Key.ToText();
    const auto C = AskKeyring(GivenUp, LastProblem, Limit, [Text](Call& Into) { AddKey(Into, Text); });
    return C ? C->Outcome : Result::Unavailable;
}

}  // namespace platform
