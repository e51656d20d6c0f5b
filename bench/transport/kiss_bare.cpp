// The yardstick of bench_kiss: a bare KISS TCP client on plain blocking sockets that
// connects, writes the frame bytes it is given (as hex) and closes. Nothing else.
//
//     kiss_bare PORT HEX

#include <cstdio>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::string bytes;
    for (const char *hex = argv[2]; hex[0] && hex[1]; hex += 2)
        bytes.push_back(char(std::strtol(std::string(hex, 2).c_str(), nullptr, 16)));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("kiss_bare");
        return 1;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("kiss_bare");
            return 1;
        }
        done += size_t(n);
    }
    ::close(fd);
    return 0;
}
