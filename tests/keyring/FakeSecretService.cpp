// A Secret Service of the tests' own, for keyring states that GNOME Keyring
// cannot be put in reliably: it serves org.freedesktop.secrets on the session
// bus with two collections, "login" and "session", and answers the calls the
// password key store makes, in the "plain" session algorithm only.
//
//   fake_secret_service [--locked login|session] [--default login|session]
//                       [--item login|session:SECRET]...
//
// --locked marks a collection locked; --default names the one the "default"
// alias points at (session when not given); --item puts a Birchlow key item
// (the program's schema, "application" = "birchlow") holding SECRET into a
// collection. Items created through the bus go where they are asked to, and
// the collections' Items property lists them, so a test reads back what was
// added. It runs until it is killed.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description before it runs a handler, so the handlers
// can unpack their arguments with fixed format strings. A changed signature here must be changed
// in the matching g_variant_get and reply formats too. The struct (oayays) is a secret: session
// path, parameters, value, content type.
constexpr char Introspection[] = R"(<node>
  <interface name='org.freedesktop.Secret.Service'>
    <method name='OpenSession'>
      <arg type='s' direction='in'/><arg type='v' direction='in'/>
      <arg type='v' direction='out'/><arg type='o' direction='out'/>
    </method>
    <method name='SearchItems'>
      <arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/><arg type='ao' direction='out'/>
    </method>
    <method name='GetSecrets'>
      <arg type='ao' direction='in'/><arg type='o' direction='in'/><arg type='a{o(oayays)}' direction='out'/>
    </method>
    <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
    <property name='Collections' type='ao' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Collection'>
    <method name='CreateItem'>
      <arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/><arg type='b' direction='in'/>
      <arg type='o' direction='out'/><arg type='o' direction='out'/>
    </method>
    <property name='Items' type='ao' access='read'/>
    <property name='Label' type='s' access='read'/>
    <property name='Locked' type='b' access='read'/>
    <property name='Created' type='t' access='read'/>
    <property name='Modified' type='t' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Item'>
    <method name='GetSecret'><arg type='o' direction='in'/><arg type='(oayays)' direction='out'/></method>
    <property name='Attributes' type='a{ss}' access='read'/>
    <property name='Label' type='s' access='read'/>
    <property name='Locked' type='b' access='read'/>
    <property name='Created' type='t' access='read'/>
    <property name='Modified' type='t' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Session'>
    <method name='Close'/>
  </interface>
</node>)";

constexpr char ServicePath[] = "/org/freedesktop/secrets";
// One session object serves every client: OpenSession hands out this path each time, and it is
// registered once at startup.
constexpr char SessionPath[] = "/org/freedesktop/secrets/session/1";

// An item as the bus shows it. Collection holds the collection's name, not its path, and is filled
// in by AddItem along with Created, in seconds since the epoch.
struct Item {
    std::string Collection;
    std::map<std::string, std::string> Attributes;
    std::string Label;
    std::string Secret;
    guint64 Created = 0;
};

struct Collection {
    // The lock belongs to the collection; items have none of their own and ask for it through
    // ItemLocked.
    bool Locked = false;
    // In the order they were added, which is also the order the Items property reports.
    std::vector<std::string> Items;  // paths
};

// Everything the service knows. Node is set in main before the bus name is asked for, and Bus
// stays null until BusAcquired; AddItem tells by it whether objects can be registered yet.
struct State {
    GDBusNodeInfo* Node = nullptr;
    GDBusConnection* Bus = nullptr;
    std::map<std::string, Collection> Collections;  // by name
    std::map<std::string, Item> Items;              // by path
    std::string Default = "session";
    // Counts over both collections and never goes down, so no two items get the same path.
    int ItemsMade = 0;
};

// Used without a lock: main fills it before the loop starts, and after that the GDBus callbacks
// run one at a time in the main loop's thread.
State Fake;

std::string CollectionPath(const std::string& Name)
{
    return std::string(ServicePath) + "/collection/" + Name;
}

// The name of the collection at Path, or an empty one.
std::string CollectionAt(const std::string& Path)
{
    // Rebuilds each path and compares, so CollectionPath stays the only place that knows the
    // path's form. An empty result can stand for "none" because both collections have names.
    for (const auto& Entry : Fake.Collections) {
        if (CollectionPath(Entry.first) == Path)
            return Entry.first;
    }
    return std::string();
}

bool ItemLocked(const Item& I)
{
    // The [] would add a missing collection, but AddItem has stored a known name in each item, so
    // it only looks up here.
    return Fake.Collections[I.Collection].Locked;
}

GVariant* PathArray(const std::vector<std::string>& Paths)
{
    GVariantBuilder B;
    // The type is given outright so that an empty list still makes a valid "ao". The result is a
    // floating reference, which the reply or property it goes into takes over.
    g_variant_builder_init(&B, G_VARIANT_TYPE("ao"));
    for (const std::string& P : Paths)
        g_variant_builder_add(&B, "o", P.c_str());
    return g_variant_builder_end(&B);
}

GVariant* SecretOf(const Item& I)
{
    // The parameters are an empty byte array, as the plain algorithm has none. The value goes with
    // its length and is copied, so a secret may contain zero bytes and the item may change
    // afterwards.
    return g_variant_new("(o@ay@ays)", SessionPath,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, I.Secret.data(), I.Secret.size(), 1),
                         "text/plain");
}

void MethodCall(GDBusConnection*, const gchar*, const gchar* Path, const gchar* Interface, const gchar* Method,
                GVariant* Args, GDBusMethodInvocation* Call, gpointer);

// Declared early because the calls form a ring: RegisterItem needs the table, the table names
// MethodCall, and MethodCall gets back to RegisterItem through CollectionCall and AddItem.
const GDBusInterfaceVTable* VTable();

// Puts an item on the bus under its own path; calls on that path then reach ItemCall and
// GetProperty. Needs both Fake.Node and Fake.Bus set.
void RegisterItem(const std::string& Path)
{
    GDBusInterfaceInfo* Info = g_dbus_node_info_lookup_interface(Fake.Node, "org.freedesktop.Secret.Item");
    g_dbus_connection_register_object(Fake.Bus, Path.c_str(), Info, VTable(), nullptr, nullptr, nullptr);
}

std::string AddItem(const std::string& CollectionName, Item I)
{
    // The first item made, if put in "login", gets /org/freedesktop/secrets/collection/login/1 and
    // the creation time 1700000001. The times thus grow in the order of making, and are the same
    // on every run.
    const std::string Path = CollectionPath(CollectionName) + "/" + std::to_string(++Fake.ItemsMade);
    I.Collection = CollectionName;
    I.Created = 1700000000 + static_cast<guint64>(Fake.ItemsMade);
    Fake.Items[Path] = std::move(I);
    Fake.Collections[CollectionName].Items.push_back(Path);
    // Items from the command line are added before there is a bus; BusAcquired registers those
    // later. Items made by CreateItem are registered at once.
    if (Fake.Bus != nullptr)
        RegisterItem(Path);
    return Path;
}

// Answers the calls on the service object. Each path through it must reply exactly once, since the
// reply uses up Call. Strings fetched with "&s" belong to Args and are not freed.
void ServiceCall(const std::string& Method, GVariant* Args, GDBusMethodInvocation* Call)
{
    if (Method == "OpenSession") {
        const gchar* Algorithm = nullptr;
        GVariant* Input = nullptr;
        g_variant_get(Args, "(&sv)", &Algorithm, &Input);
        // The input comes as a reference of our own and has to be released, though the plain
        // algorithm has no use for it.
        g_variant_unref(Input);
        // Refusing other algorithms lets secrets travel as they are, and a client that tried an
        // encrypted session first learns that it has to ask for plain.
        if (std::strcmp(Algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.DBus.Error.NotSupported",
                                                       "only plain sessions here");
            return;
        }
        g_dbus_method_invocation_return_value(Call, g_variant_new("(vo)", g_variant_new_string(""), SessionPath));
    } else if (Method == "SearchItems") {
        GVariantIter* Wanted = nullptr;
        g_variant_get(Args, "(a{ss})", &Wanted);
        std::map<std::string, std::string> Match;
        const gchar* Key = nullptr;
        const gchar* Value = nullptr;
        while (g_variant_iter_next(Wanted, "{&s&s}", &Key, &Value))
            Match[Key] = Value;
        g_variant_iter_free(Wanted);
        std::vector<std::string> Unlocked;
        std::vector<std::string> Locked;
        // An item matches when it has every wanted pair; attributes beyond those do not matter, so
        // "application" = "birchlow" alone finds an item that also carries a schema. With no pairs
        // wanted, each item matches. Results come in path order as text, so item 10 stands before
        // item 2 of the same collection.
        for (const auto& [Path, I] : Fake.Items) {
            bool Matches = true;
            for (const auto& [K, V] : Match) {
                const auto Found = I.Attributes.find(K);
                Matches = Matches && Found != I.Attributes.end() && Found->second == V;
            }
            if (Matches)
                (ItemLocked(I) ? Locked : Unlocked).push_back(Path);
        }
        g_dbus_method_invocation_return_value(Call, g_variant_new("(@ao@ao)", PathArray(Unlocked), PathArray(Locked)));
    } else if (Method == "GetSecrets") {
        GVariantIter* Paths = nullptr;
        const gchar* Session = nullptr;
        g_variant_get(Args, "(ao&o)", &Paths, &Session);
        GVariantBuilder B;
        g_variant_builder_init(&B, G_VARIANT_TYPE("a{o(oayays)}"));
        const gchar* Path = nullptr;
        // Unknown paths and items in locked collections are left out without an error, so the
        // answer may hold fewer entries than were asked for, or none. Path is borrowed from the
        // iterator's data, which must live until the loop ends.
        while (g_variant_iter_next(Paths, "&o", &Path)) {
            const auto Found = Fake.Items.find(Path);
            if (Found != Fake.Items.end() && !ItemLocked(Found->second))
                g_variant_builder_add(&B, "{o@(oayays)}", Path, SecretOf(Found->second));
        }
        g_variant_iter_free(Paths);
        g_dbus_method_invocation_return_value(Call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&B)));
    } else if (Method == "ReadAlias") {
        const gchar* Alias = nullptr;
        g_variant_get(Args, "(&s)", &Alias);
        // Only "default" is a known alias. For others "/" is the Secret Service way of saying that
        // no collection has that alias.
        const std::string Path = std::strcmp(Alias, "default") == 0 ? CollectionPath(Fake.Default) : std::string("/");
        g_dbus_method_invocation_return_value(Call, g_variant_new("(o)", Path.c_str()));
    } else {
        g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.DBus.Error.UnknownMethod", Method.c_str());
    }
}

void CollectionCall(const std::string& Path, const std::string& Method, GVariant* Args, GDBusMethodInvocation* Call)
{
    const std::string Name = CollectionAt(Path);
    if (Name.empty() || Method != "CreateItem") {
        g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.DBus.Error.UnknownMethod", Method.c_str());
        return;
    }
    // A locked collection refuses new items at once; no unlocking prompt is offered.
    if (Fake.Collections[Name].Locked) {
        g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.Secret.Error.IsLocked", "locked");
        return;
    }
    GVariant* Properties = nullptr;
    GVariant* Secret = nullptr;
    gboolean Replace = FALSE;
    // The @ formats give references of our own to both containers; they are released below, once
    // everything needed has been copied out.
    g_variant_get(Args, "(@a{sv}@(oayays)b)", &Properties, &Secret, &Replace);
    Item I;
    // A label that is absent or not a string gives null here, and the item's label stays empty.
    // The attributes below are treated the same way.
    if (GVariant* Label = g_variant_lookup_value(Properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING)) {
        I.Label = g_variant_get_string(Label, nullptr);
        g_variant_unref(Label);
    }
    if (GVariant* Attributes =
            g_variant_lookup_value(Properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
        GVariantIter Iter;
        g_variant_iter_init(&Iter, Attributes);
        const gchar* Key = nullptr;
        const gchar* Value = nullptr;
        // Key and Value point into Attributes, so they are copied into the map before it is
        // released.
        while (g_variant_iter_next(&Iter, "{&s&s}", &Key, &Value))
            I.Attributes[Key] = Value;
        g_variant_unref(Attributes);
    }
    // Child 2 of (oayays) is the secret's value, after the session path (0) and the parameters
    // (1).
    GVariant* Bytes = g_variant_get_child_value(Secret, 2);
    gsize Length = 0;
    const auto* Data = static_cast<const char*>(g_variant_get_fixed_array(Bytes, &Length, 1));
    // Data points into Bytes, so the copy has to come before the unref. The length is passed
    // along, as the value is raw bytes with no terminator to rely on.
    I.Secret.assign(Data, Length);
    g_variant_unref(Bytes);
    g_variant_unref(Secret);
    g_variant_unref(Properties);
    // AddItem also registers the object, and does so before the reply leaves, so the client can
    // use the new path as soon as it learns it.
    const std::string Made = AddItem(Name, std::move(I));
    // The second path is the prompt; "/" means that none is needed and the item already exists.
    g_dbus_method_invocation_return_value(Call, g_variant_new("(oo)", Made.c_str(), "/"));
}

void ItemCall(const std::string& Path, const std::string& Method, GDBusMethodInvocation* Call)
{
    // Looked up afresh for each call. A locked item gives an error here, where GetSecrets would
    // just leave it out.
    const auto Found = Fake.Items.find(Path);
    if (Found == Fake.Items.end() || Method != "GetSecret") {
        g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.DBus.Error.UnknownMethod", Method.c_str());
    } else if (ItemLocked(Found->second)) {
        g_dbus_method_invocation_return_dbus_error(Call, "org.freedesktop.Secret.Error.IsLocked", "locked");
    } else {
        g_dbus_method_invocation_return_value(Call, g_variant_new("(@(oayays))", SecretOf(Found->second)));
    }
}

void MethodCall(GDBusConnection*, const gchar*, const gchar* Path, const gchar* Interface, const gchar* Method,
                GVariant* Args, GDBusMethodInvocation* Call, gpointer)
{
    // The one entry point for calls on all registered objects. The interface picks the handler,
    // and the path then tells which collection or item is meant.
    const std::string Where = Interface;
    if (Where == "org.freedesktop.Secret.Service")
        ServiceCall(Method, Args, Call);
    else if (Where == "org.freedesktop.Secret.Collection")
        CollectionCall(Path, Method, Args, Call);
    else if (Where == "org.freedesktop.Secret.Item")
        ItemCall(Path, Method, Call);
    else
        g_dbus_method_invocation_return_value(Call, nullptr);  // Session.Close
}

// Reads one property. It must return a value or set Error and return null, never neither; lookups
// that find nothing fall through to the error at the end.
GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar* Path, const gchar* Interface, const gchar* Name,
                      GError** Error, gpointer)
{
    const std::string Where = Interface;
    const std::string What = Name;
    if (Where == "org.freedesktop.Secret.Service" && What == "Collections") {
        std::vector<std::string> Paths;
        for (const auto& Entry : Fake.Collections)
            Paths.push_back(CollectionPath(Entry.first));
        return PathArray(Paths);
    }
    if (Where == "org.freedesktop.Secret.Collection") {
        const std::string Named = CollectionAt(Path);
        if (!Named.empty()) {
            // Named was found just before, so the [] adds nothing.
            const Collection& C = Fake.Collections[Named];
            if (What == "Items")
                return PathArray(C.Items);
            if (What == "Label")
                return g_variant_new_string(Named.c_str());
            if (What == "Locked")
                return g_variant_new_boolean(C.Locked);
            // Created and Modified are what remains, since GDBus asks only for properties in the
            // introspection data. Both give one fixed time for a collection. A property added
            // there needs its own branch above this line, or it would be answered with a number.
            return g_variant_new_uint64(1700000000);
        }
    }
    if (Where == "org.freedesktop.Secret.Item") {
        const auto Found = Fake.Items.find(Path);
        if (Found != Fake.Items.end()) {
            const Item& I = Found->second;
            if (What == "Attributes") {
                GVariantBuilder B;
                g_variant_builder_init(&B, G_VARIANT_TYPE("a{ss}"));
                for (const auto& [K, V] : I.Attributes)
                    g_variant_builder_add(&B, "{ss}", K.c_str(), V.c_str());
                return g_variant_builder_end(&B);
            }
            if (What == "Label")
                return g_variant_new_string(I.Label.c_str());
            if (What == "Locked")
                return g_variant_new_boolean(ItemLocked(I));
            // Again Created and Modified together: both report the time the item was made.
            return g_variant_new_uint64(I.Created);
        }
    }
    g_set_error(Error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "nothing at %s", Path);
    return nullptr;
}

const GDBusInterfaceVTable* VTable()
{
    // The null entry is the property setter, not needed while the introspection data declares
    // every property read-only. The table is static, so the returned pointer stays valid.
    static const GDBusInterfaceVTable Table = {MethodCall, GetProperty, nullptr, {}};
    return &Table;
}

void Register(const char* Path, const char* Interface)
{
    // A registration id of 0 means failure. The process then ends, so that a test does not run
    // against a service with some of its objects absent.
    GError* Error = nullptr;
    if (g_dbus_connection_register_object(Fake.Bus, Path, g_dbus_node_info_lookup_interface(Fake.Node, Interface),
                                          VTable(), nullptr, nullptr, &Error) == 0) {
        std::fprintf(stderr, "fake_secret_service: %s\n", Error->message);
        std::exit(1);
    }
}

void BusAcquired(GDBusConnection* Bus, const gchar*, gpointer)
{
    // GDBus calls this when it has the connection but before it asks for the name, so the objects
    // registered here exist by the time clients can find the service. From this assignment on,
    // AddItem registers new items itself.
    Fake.Bus = Bus;
    Register(ServicePath, "org.freedesktop.Secret.Service");
    Register(SessionPath, "org.freedesktop.Secret.Session");
    for (const auto& Entry : Fake.Collections)
        Register(CollectionPath(Entry.first).c_str(), "org.freedesktop.Secret.Collection");
    // These are the items given with --item, added while there was no bus.
    for (const auto& Entry : Fake.Items)
        RegisterItem(Entry.first);
}

void NameLost(GDBusConnection*, const gchar*, gpointer)
{
    // Reached when another keyring already owns the name, or when there is no session bus to
    // connect to. Ending with an error keeps a test from taking that other keyring for this one.
    std::fprintf(stderr, "fake_secret_service: the name org.freedesktop.secrets is not ours\n");
    std::exit(1);
}

bool KnownCollection(const std::string& Name)
{
    // Uses count and not [], which would create the very collection being asked about.
    return Fake.Collections.count(Name) == 1;
}

}  // namespace

int main(int Argc, char** Argv)
{
    // Naming an entry with [] creates it, unlocked and empty. These two must exist before the
    // options are read, as each option is checked against them.
    Fake.Collections["login"];
    Fake.Collections["session"];
    // Options come in pairs of a name and a value, hence the step of two.
    for (int At = 1; At + 1 < Argc; At += 2) {
        const std::string Option = Argv[At];
        const std::string Value = Argv[At + 1];
        // The collection is what stands before the first colon: "login" for "login:abc". With no
        // colon, find gives npos and the whole value is the name, as --locked and --default need.
        const std::string Where = Value.substr(0, Value.find(':'));
        if (!KnownCollection(Where)) {
            std::fprintf(stderr, "fake_secret_service: no collection %s\n", Where.c_str());
            return 2;
        }
        if (Option == "--locked") {
            // The order of options does not matter: items take their lock from the collection when
            // asked, so locking after --item works as well.
            Fake.Collections[Where].Locked = true;
        } else if (Option == "--default") {
            Fake.Default = Where;
        } else if (Option == "--item" && Value.find(':') != std::string::npos) {
            Item I;
            I.Label = "Birchlow password key";
            I.Attributes = {{"xdg:schema", "org.birchlow.PasswordKey"}, {"application", "birchlow"}};
            // Cut at the first colon only, so "login:a:b" stores the secret "a:b".
            I.Secret = Value.substr(Value.find(':') + 1);
            AddItem(Where, std::move(I));
        } else {
            std::fprintf(stderr, "fake_secret_service: cannot use %s %s\n", Option.c_str(), Value.c_str());
            return 2;
        }
    }
    GError* Error = nullptr;
    // Has to come before the name is asked for, as the callbacks look up their interfaces in
    // Fake.Node.
    Fake.Node = g_dbus_node_info_new_for_xml(Introspection, &Error);
    if (Fake.Node == nullptr) {
        std::fprintf(stderr, "fake_secret_service: %s\n", Error->message);
        return 1;
    }
    // Only starts the request: BusAcquired and NameLost are called from the main loop below.
    // Without a replace flag, a present owner of the name keeps it.
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, BusAcquired, nullptr,
                   NameLost, nullptr, nullptr);
    GMainLoop* Loop = g_main_loop_new(nullptr, FALSE);
    // Nothing quits this loop, so the service lives until it is killed or a callback calls exit.
    g_main_loop_run(Loop);
    return 0;
}
