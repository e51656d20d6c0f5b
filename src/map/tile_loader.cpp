/*
 * Turns tile keys into addresses and fetches them over HTTP, a few at a time. want() replaces the
 * waiting queue, startNext() fills the free connections from its front, and finished() reports the
 * result and calls startNext() again, so the queue drains by itself. A key under way sits in the
 * running set and a failed one in the refused set, and want() passes over both. The sets and the
 * queue have no lock, so calls must come on the loader's own thread.
 */
#include "tile_loader.h"

#include "version.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

namespace {

// More than any tile; a server sending more is not sending a tile.
constexpr qint64 kMaxTileBytes = 2 * 1024 * 1024;

} // namespace

QString tileUrl(const QString &urlTemplate, const TileKey &key)
{
    const QString text = urlTemplate.trimmed();
    if (!text.contains(QLatin1String("{z}")) || !text.contains(QLatin1String("{x}")) ||
        !text.contains(QLatin1String("{y}")))
        return {};
    QString url = text;
    url.replace(QLatin1String("{z}"), QString::number(key.z));
    url.replace(QLatin1String("{x}"), QString::number(key.x));
    url.replace(QLatin1String("{y}"), QString::number(key.y));
    // Checked after the numbers are filled in, since it is the finished address that must parse
    // and name a host.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        return {};
    return url;
}

TileLoader::TileLoader(Options options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
{
    qRegisterMetaType<TileKey>();
    if (options_.userAgent.isEmpty())
        options_.userAgent = defaultUserAgent();
}

TileLoader::~TileLoader() = default;

QByteArray TileLoader::defaultUserAgent()
{
    return QByteArray("Taviron/") + kTavironVersion;
}

QString TileLoader::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/taviron/tiles");
}

// Called at the first request rather than in the constructor, so the manager is created on the
// thread the loader has been moved to by then.
void TileLoader::ensureNetwork()
{
    if (network_)
        return;
    network_ = new QNetworkAccessManager(this);
    // Only the server the template names, never one the system's proxy settings name.
    network_->setProxy(QNetworkProxy::NoProxy);
    // An empty folder means no disk cache.
    if (!options_.cacheFolder.isEmpty()) {
        auto *cache = new QNetworkDiskCache(network_);
        cache->setCacheDirectory(options_.cacheFolder);
        cache->setMaximumCacheSize(options_.diskCacheBytes);
        network_->setCache(cache);
    }
}

void TileLoader::setUrlTemplate(const QString &urlTemplate)
{
    // Setting the same template again keeps the refused tiles refused; only a real change gives
    // them another chance.
    if (urlTemplate == options_.urlTemplate)
        return;
    options_.urlTemplate = urlTemplate;
    queue_.clear();
    refused_.clear();
}

void TileLoader::want(const QList<TileKey> &keys)
{
    // The new list replaces the old one whole, so an empty list cancels everything not yet
    // started.
    queue_.clear();
    for (const TileKey &key : keys) {
        if (!running_.contains(key) && !refused_.contains(key) && !queue_.contains(key))
            queue_.append(key);
    }
    startNext();
}

void TileLoader::startNext()
{
    while (running_.size() < kMaxConnections && !queue_.isEmpty()) {
        const TileKey key = queue_.takeFirst();
        const QString url = tileUrl(options_.urlTemplate, key);
        if (url.isEmpty()) {
            // A key without a usable address takes no connection; the loop goes on to the next
            // one.
            refused_.insert(key);
            emit failed(key, QStringLiteral("nieprawidłowy adres kafelków"));
            continue;
        }
        ensureNetwork();
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::UserAgentHeader, options_.userAgent);
        request.setTransferTimeout(int(options_.stall.count()));
        // The cache's own rule: a fresh copy is used without asking, a stale one is asked
        // for conditionally.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferNetwork);
        QNetworkReply *reply = network_->get(request);
        running_.insert(key);
        // Counts bytes as they arrive, without relying on a declared length. abort() still leads
        // to finished, which frees the connection.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxTileBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, key] { finished(reply, key); });
    }
}

void TileLoader::finished(QNetworkReply *reply, const TileKey &key)
{
    // Deferred, because this runs inside the reply's own signal.
    reply->deleteLater();
    // Must precede startNext() below, or the ended request would still count against the limit.
    running_.remove(key);
    // Zero when no HTTP answer came. That separates the cases below: an unknown host gives Qt's
    // error text, while a 404, which also sets an error, is reported as "HTTP 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    QString reason;
    // A transfer timeout may surface as either of these codes, depending on the Qt version.
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError)
        reason = QStringLiteral("serwer kafelków nie odpowiada");
    else if (reply->error() != QNetworkReply::NoError && status == 0)
        reason = reply->errorString();
    else if (status != 200)
        reason = QStringLiteral("HTTP %1").arg(status);
    else if (!image.loadFromData(reply->read(kMaxTileBytes)))
        reason = QStringLiteral("kafelek nie jest obrazem");
    if (reason.isEmpty())
        // In the format the screen draws fastest, converted here rather than on the window's
        // thread.
        emit loaded(key, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    else {
        // Timeouts and network errors count as refusals too, so a tile that failed once is not
        // retried on every repaint.
        refused_.insert(key);
        emit failed(key, reason);
    }
    startNext();
}
