#include "program.h"

#include "antenna.h"
#include "program_style.h"
#include "ramker.h"
#include "transport/serial_ports.h"
#include "version.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <system_error>
#include <thread>

int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow)
{
    QApplication application(argc, argv);
    introduceProgram(application);

    // The window comes first: the serial ports and the theme's icon are looked up once it is
    // on the screen, and the port lists fill a moment later.
    Station::Setup setup;
    setup.serialPorts = nullptr;
    WidgetDialogs dialogs;
    Station station(dialogs, setup);
    TRamker window(station);
    dialogs.setWindow(&window);
    window.FormCreate();

    // Joined before the session goes; a result it posts to a session already gone is dropped.
    std::thread scan;
    whenFirstPainted(&window, [&scan, &station] {
        try {
            scan = std::thread([&station] {
                const QStringList ports = availableSerialPorts();
                QMetaObject::invokeMethod(
                    &station, [&station, ports] { station.serialPortsFound(ports); },
                    Qt::QueuedConnection);
            });
        } catch (const std::system_error &) {
            // No thread to spare: the window waits for the scan instead.
            station.serialPortsFound(availableSerialPorts());
        }
        useProgramIcon();
    });
    // Whatever `beforeShow` watches the window with hears of the first paint before that.
    if (beforeShow)
        beforeShow(&window);
    window.show();
    const int status = application.exec();
    if (scan.joinable())
        scan.join();
    return status;
}

void introduceProgram(QApplication &application)
{
    QApplication::setApplicationName(QStringLiteral("taviron"));
    QApplication::setApplicationVersion(QString::fromLatin1(kTavironVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(kTavironAppId));
    installQtTranslations(application);
    QApplication::setStyle(new ProgramStyle);
    // Drawn in two small sizes, so that no image plugin and no icon theme is read and little
    // is drawn before the window shows; the full icon follows once it is painted.
    QApplication::setWindowIcon(drawnIcon({QSize(16, 16), QSize(32, 32)}));
}

void useProgramIcon()
{
    QApplication::setWindowIcon(windowSizes(programIcon()));
}

namespace {

// Calls `call` once, as the event loop turns after the first paint of `widget`.
class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QWidget *widget, std::function<void()> call)
        : QObject(widget)
        , call_(std::move(call))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> call = std::move(call_);
                deleteLater();
                call();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> call_;
};

} // namespace

void whenFirstPainted(QWidget *widget, std::function<void()> call)
{
    new FirstPaintHook(widget, std::move(call));
}

namespace {

// The drawn antenna as an icon, painted at the size asked for when it is first needed.
// `sizes`: the sizes a window system takes it in (none: the platform's own choice).
class AntennaIconEngine : public QIconEngine {
public:
    explicit AntennaIconEngine(QList<QSize> sizes = {})
        : sizes_(std::move(sizes))
    {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(rect.width(), rect.height());
        painter->drawPixmap(rect.topLeft(), drawAntenna(side, 1.0));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return drawAntenna(qMin(size.width(), size.height()), 1.0);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }
    QIconEngine *clone() const override { return new AntennaIconEngine(sizes_); }

private:
    QList<QSize> sizes_;
};

} // namespace

namespace {

// An icon offered to the window system only in the sizes a window's icon is shown at. A
// window system may take every size it is offered, and a theme's largest one (256 px) costs
// a read, a decode and its pixels for a picture nobody sees at that size.
class WindowSizesIconEngine : public QIconEngine {
public:
    explicit WindowSizesIconEngine(QIcon icon)
        : icon_(std::move(icon))
    {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon_.pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        for (const QSize &size : icon_.availableSizes(mode, state)) {
            if (size.width() <= kLargestWindowIcon && size.height() <= kLargestWindowIcon)
                sizes.append(size);
        }
        if (sizes.isEmpty())
            sizes = {QSize(16, 16), QSize(32, 32), QSize(kLargestWindowIcon, kLargestWindowIcon)};
        return sizes;
    }
    QString iconName() override { return icon_.name(); }
    QIconEngine *clone() const override { return new WindowSizesIconEngine(icon_); }

private:
    QIcon icon_;
};

} // namespace

QIcon windowSizes(const QIcon &icon)
{
    return QIcon(new WindowSizesIconEngine(icon));
}

QIcon drawnIcon(const QList<QSize> &sizes)
{
    return QIcon(new AntennaIconEngine(sizes));
}

QIcon programIcon()
{
    const QString name = QString::fromLatin1(kTavironAppId);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return drawnIcon();
}
