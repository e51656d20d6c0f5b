// The second yardstick of bench_kiss: the bare KISS client of kiss_bare written with Qt and
// linked with tavirond's Qt libraries, so that what the platform costs a program (loading
// the libraries, the application object, the socket) is told from what tavirond adds.
//
//     kiss_bare_qt PORT HEX

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QByteArray bytes = QByteArray::fromHex(argv[2]);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(atoi(argv[1])));
    if (!socket.waitForConnected(5000))
        return 1;
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(5000))
            return 1;
    socket.close();
    return 0;
}
