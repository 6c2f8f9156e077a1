/* The Modbus TCP server a C developer would write on libmodbus: one select()
 * loop around modbus_receive() and modbus_reply(), every holding register in
 * memory, many clients at once. It keeps nothing on disk. bench/server.sh
 * measures corvane-sim-server beside it.
 *   libmodbus_server        listens on a free loopback port, prints "port N",
 *                           serves until killed
 */
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void)
{
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 65535, 0);
    if (ctx == NULL || mapping == NULL) {
        fprintf(stderr, "libmodbus_server: %s\n", modbus_strerror(errno));
        return 1;
    }
    const int listener = modbus_tcp_listen(ctx, 64);
    if (listener < 0) {
        fprintf(stderr, "libmodbus_server: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in bound;
    socklen_t length = sizeof bound;
    getsockname(listener, (struct sockaddr*)&bound, &length);
    printf("libmodbus_server on 127.0.0.1 port %d\n", ntohs(bound.sin_port));
    fflush(stdout);

    fd_set clients;
    FD_ZERO(&clients);
    FD_SET(listener, &clients);
    int highest = listener;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = clients;
        if (select(highest + 1, &ready, NULL, NULL, NULL) < 0) {
            perror("libmodbus_server: select");
            return 1;
        }
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) {
                continue;
            }
            if (fd == listener) {
                int accepting = listener;
                const int client = modbus_tcp_accept(ctx, &accepting);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &clients);
                    highest = client > highest ? client : highest;
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int received = modbus_receive(ctx, request);
            if (received > 0) {
                modbus_reply(ctx, request, received, mapping);
            } else if (received < 0) {
                close(fd);
                FD_CLR(fd, &clients);
            }
        }
    }
}
