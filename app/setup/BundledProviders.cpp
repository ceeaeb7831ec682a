/*
 * Loads the provider files from the program's resources into a list plus an index from domain to
 * list position, and answers lookups from them. The first call of any public function here
 * triggers the load, and later calls share the same unchanging data.
 */
#include "BundledProviders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <vector>

namespace {

struct TDatabase {
    std::vector<TClientConfig> Providers;
    QHash<QString, std::size_t> ByDomain;  // the first provider naming a domain keeps it
};

const TDatabase& Database() {
    static const TDatabase database = [] {
        TDatabase loaded;
        const QDir folder(QStringLiteral(":/providers/ispdb"));
        // Sorting by name settles who keeps a shared domain: if a.xml and b.xml both list it,
        // a.xml wins.
        const QStringList files = folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            std::optional<TClientConfig> config = ParseClientConfig(file.readAll());
            if (!config) continue;
            // The position this provider gets at the push_back below. An index stays valid when
            // the vector reallocates; a pointer would not.
            const std::size_t index = loaded.Providers.size();
            for (const QString& domain : config->Domains) {
                if (!loaded.ByDomain.contains(domain)) loaded.ByDomain.insert(domain, index);
            }
            loaded.Providers.push_back(std::move(*config));
        }
        return loaded;
    }();
    return database;
}

}  // namespace

std::optional<TClientConfig> BundledProvider(const QString& Domain) {
    const TDatabase& database = Database();
    // An exact match against lower-case keys, so a Domain with capitals finds nothing.
    const auto found = database.ByDomain.constFind(Domain);
    if (found == database.ByDomain.constEnd()) return std::nullopt;
    return database.Providers[*found];
}

int BundledProviderCount() { return static_cast<int>(Database().Providers.size()); }

int BundledPopProviderCount() {
    int count = 0;
    for (const TClientConfig& provider : Database().Providers) count += provider.PopServers.empty() ? 0 : 1;
    return count;
}
