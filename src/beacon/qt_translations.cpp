#include "qt_translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Stands in for the catalogues found at start and reads them when the first text is asked
// for, on whichever thread asks (a worker whose connection failed, the window's dialog).
class OnDemandTranslator : public QTranslator {
public:
    OnDemandTranslator(const QStringList &names, const QString &folder, QObject *parent)
        : QTranslator(parent)
        , names_(names)
        , folder_(folder)
    {
        // Made here, on the thread that owns this object; only filled later.
        for (qsizetype i = 0; i < names_.size(); ++i)
            catalogues_.push_back(std::make_unique<QTranslator>());
    }

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override
    {
        std::call_once(loaded_, [this] {
            for (qsizetype i = 0; i < names_.size(); ++i) {
                if (!catalogues_[size_t(i)]->load(names_[i], folder_))
                    catalogues_[size_t(i)].reset();
            }
        });
        for (const std::unique_ptr<QTranslator> &catalogue : catalogues_) {
            if (!catalogue)
                continue;
            QString text = catalogue->translate(context, sourceText, disambiguation, n);
            if (!text.isNull())
                return text;
        }
        return {};
    }

    // Not known to be empty before it is read: Qt keeps it and tells the widgets.
    bool isEmpty() const override { return false; }

private:
    const QStringList names_;
    const QString folder_;
    mutable std::once_flag loaded_;
    mutable std::vector<std::unique_ptr<QTranslator>> catalogues_;
};

} // namespace

QStringList installQtTranslations(QCoreApplication &application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList found;
    for (const QString &name : {QStringLiteral("qtbase_pl"), QStringLiteral("qtserialport_pl")}) {
        if (QFileInfo(folder + u'/' + name + QStringLiteral(".qm")).isReadable())
            found << name;
    }
    if (found.isEmpty())
        return found;
    auto *translator = new OnDemandTranslator(found, folder, &application);
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return {};
    }
    return found;
}
