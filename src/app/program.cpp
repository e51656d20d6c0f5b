#include "program.h"

#include "antenna.h"
#include "ramker.h"
#include "version.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QTimer>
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
    installQtTranslations(application);
    // Looking the icon up in the theme costs more than the rest of this together; the
    // window is shown first and gets its icon as the event loop starts.
    QTimer::singleShot(0, &application, [] { QApplication::setWindowIcon(programIcon()); });
}

namespace {

// The drawn antenna as an icon, painted at the size asked for when it is first needed
// rather than in every size at start-up.
class AntennaIconEngine : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(rect.width(), rect.height());
        painter->drawPixmap(rect.topLeft(), drawAntenna(side, 1.0));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return drawAntenna(qMin(size.width(), size.height()), 1.0);
    }
    QIconEngine *clone() const override { return new AntennaIconEngine; }
};

} // namespace

QIcon programIcon()
{
    const QString name = QString::fromLatin1(kTavironAppId);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QIcon(new AntennaIconEngine);
}
