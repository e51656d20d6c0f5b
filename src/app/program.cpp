#include "program.h"

#include "ramker.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <future>

int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("taviron"));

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
