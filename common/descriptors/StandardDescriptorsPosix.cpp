#include "descriptors/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int OpenClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Takes the lowest free number, which is fd: the ones below are open
        // by now. Kept open for the whole run.
        if (::open("/dev/null", O_RDONLY) < 0) {
            return errno;
        }
    }
    return 0;
}
