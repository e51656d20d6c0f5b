#include "program.h"

#include "antenna.h"
#include "ramker.h"
#include "version.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <future>

int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow)
{
    QApplication application(argc, argv);
    introduceProgram(application);

    // Asking the system for its serial ports takes about as long as building the window,
    // so both happen at once; the start-up takes the list when it fills the port lists.
    std::shared_future<QStringList> ports =
        std::async(std::launch::async, availableSerialPorts).share();
    Station::Setup setup;
    setup.serialPorts = [ports] {
        return ports.get();
    };

    WidgetDialogs dialogs;
    Station station(dialogs, setup);
    TRamker window(station);
    dialogs.setWindow(&window);
    window.FormCreate();
    if (beforeShow)
        beforeShow(&window);
    window.show();
    return application.exec();
}

void introduceProgram(QApplication &application)
{
    QApplication::setApplicationName(QStringLiteral("taviron"));
    QApplication::setApplicationVersion(QString::fromLatin1(kTavironVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(kTavironAppId));
    QApplication::setWindowIcon(programIcon());
    installQtTranslations(application);
}

QIcon programIcon()
{
    const QString name = QString::fromLatin1(kTavironAppId);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    QIcon drawn;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(drawAntenna(size, 1.0));
    return drawn;
}

QStringList installQtTranslations(QCoreApplication &application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList installed;
    for (const QString &name : {QStringLiteral("qtbase_pl"), QStringLiteral("qtserialport_pl")}) {
        auto *translator = new QTranslator(&application);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
            installed << name;
        } else {
            delete translator;
        }
    }
    return installed;
}
