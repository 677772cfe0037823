/*
 * Turns generated asset rows into lookup tables keyed by host and path. The first call of a `map`
 * reads the two host settings once, joins them with the row suffixes and keeps the result in a
 * function-local static. The hosts are shared by the four tables, so a setting changed after that
 * first read has no effect until the next start.
 */
#include <app/offline/asset_tables.h>

#include <platform/foundation/user_defaults.h>

std::string QVAssetHosts::keyForRow(const QVAssetRow& row) const
{
    switch (row.role) {
    case QVAssetHostRole::None:
        // No separator is inserted, so a suffix brings its own leading slash. With the default
        // hosts and "/a.png", the three host roles give "storage.kevra.com/a.png",
        // "media-cdn.storage.kevra.com/a.png" and "storage.kevra.com/media-cdn/a.png".
        return row.suffix;
    case QVAssetHostRole::Storage:
        return storageHost + row.suffix;
    case QVAssetHostRole::MediaBucket:
        return mediaBucketHost() + row.suffix;
    case QVAssetHostRole::StorageBucket:
        return storageHost + "/" + mediaBucketName + row.suffix;
    }
    return row.suffix;
}

QVAssetHosts QVAssetHosts::fromDefaults(const platform::foundation::UserDefaults& defaults)
{
    auto setting = [&](const char* key, const char* fallback) {
        auto value = defaults.stringForKey(key);
        // An empty setting counts as unset, since it would produce keys without a host.
        return value && !value->empty() ? *value : std::string(fallback);
    };
    return { setting("editorStorageHost", "storage.kevra.com"), setting("editorMediaBucketName", "media-cdn") };
}

const QVAssetHosts& QVAssetHosts::current()
{
    static const QVAssetHosts hosts = fromDefaults(*platform::foundation::UserDefaults::standard());
    return hosts;
}

QVAssetTable qv_assetTableFromRows(const std::vector<QVAssetRow>& rows, const QVAssetHosts& hosts)
{
    QVAssetTable table;
    table.reserve(rows.size());
    for (const auto& row : rows)
        table.emplace(hosts.keyForRow(row), row.value);
    return table;
}

// Function-local statics: built once by the first caller, the others wait for it.
const QVAssetTable& QVEditorUIFontResources::map()
{
    static const QVAssetTable table = qv_assetTableFromRows(qv_editorUIFontRows(), QVAssetHosts::current());
    return table;
}

const QVAssetTable& QVDesktopSymbolResources::map()
{
    static const QVAssetTable table = qv_assetTableFromRows(qv_desktopSymbolRows(), QVAssetHosts::current());
    return table;
}

const QVAssetTable& QVDesktopTemplateResources::map()
{
    static const QVAssetTable table = qv_assetTableFromRows(qv_desktopTemplateRows(), QVAssetHosts::current());
    return table;
}

const QVAssetTable& QVDesktopRecommendedImageResources::map()
{
    static const QVAssetTable table = qv_assetTableFromRows(qv_desktopRecommendedImageRows(), QVAssetHosts::current());
    return table;
}
